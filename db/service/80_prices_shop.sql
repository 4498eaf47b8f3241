-- Price library and shop: the log of the client's uploads, more price areas, more goods.

-- One row per accepted upload (food rows or a price template), written in the same
-- transaction as the rows it brought.
CREATE TABLE upload_log (
  id              INT NOT NULL AUTO_INCREMENT,
  action          VARCHAR(40)  NOT NULL,
  unitid          VARCHAR(20)  NOT NULL DEFAULT '',
  last_text       VARCHAR(40)  NOT NULL DEFAULT '',
  rows_received   INT NOT NULL DEFAULT 0,
  bytes_received  BIGINT NOT NULL DEFAULT 0,
  received_at     DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (id),
  KEY ix_upload_log_action (action, received_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- A third price area, and foods priced in more than one area.
INSERT INTO supply_price (foodcat, foodid, foodname, supply, area, price, baseweight, url) VALUES
  ('粮油', '012001', '大米', '粮油批发市场', '杭州市', 2.95, '500', ''),
  ('粮油', '011002', '小麦粉(富强粉)', '超市', '杭州市', 3.10, '500', ''),
  ('蔬菜', '051003', '平菇', '蔬菜基地', '杭州市', 6.50, '500', ''),
  ('蔬菜', '052002', '紫菜(干)', '配送中心', '杭州市', 45.00, '500', '散装'),
  ('水果', '064001', '橙', '农贸市场', '杭州市', 4.80, '500', ''),
  ('水果', '065001', '香蕉', '农贸市场', '杭州市', 3.20, '500', ''),
  ('肉禽', '091003', '鸡翅', '冷链配送', '杭州市', 14.50, '500', ''),
  ('蛋奶', '114001', '鹌鹑蛋', '配送中心', '杭州市', 12.00, '500', ''),
  ('水产', '121002', '鲫鱼', '水产市场', '杭州市', 11.80, '500', '活鱼'),
  ('豆制品', '031001', '黄豆', '豆制品厂', '杭州市', 4.40, '500', '');

INSERT INTO goods (goods_type, goods_name, goods_price, goods_desc, days, fn, xml) VALUES
  ('时长类', '试用服务', 0, '七天试用', 7, '', NULL),
  ('时长类', '两年服务', 520, '二十四个月的膳食管理服务', 730, '', NULL),
  ('食谱类', '夏季带量食谱', 60, '夏季四周带量食谱', 0, 'D:\\食谱\\夏季.cu', '{"name":"夏季带量食谱","weeks":4}'),
  ('食谱类', '冬季带量食谱', 60, '冬季四周带量食谱', 0, 'D:\\食谱\\冬季.cu', '{"name":"冬季带量食谱","weeks":4}'),
  ('食谱类', '托班软食食谱', 50, '两到三岁幼儿的软食食谱', 0, 'D:\\食谱\\托班.cu', '{"name":"托班软食食谱","weeks":2}');
