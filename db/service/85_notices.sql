-- Who a system notice is for: the users its recipient text names, expanded by the service when
-- the notice is written (kindergartens and individuals from school, management units from
-- school_manager). Rewritten with every change of the notice.
CREATE TABLE system_notice_recipient (
  notice_id     INT NOT NULL,
  user_type     VARCHAR(10)  NOT NULL,
  user_id       INT NOT NULL,
  unitname      VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (notice_id, user_type, user_id),
  CONSTRAINT fk_notice_recipient FOREIGN KEY (notice_id) REFERENCES system_notice (id) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The first demo notices carry recipient texts in the list form.
UPDATE system_notice SET to_user_list = '(@)所有用户' WHERE to_user_list = '全部用户,';
UPDATE system_notice SET to_user_list = '(UC)南京市,' WHERE to_user_list = '幼儿园用户,南京市,';

-- Notices of two more units, published and not.
INSERT INTO system_notice (catalog, title, to_user_list, sdate, authid, append_raw, content, develop) VALUES
  ('系统管理', '苏州市幼儿园膳食检查安排', '(UC)苏州市,', '2024-08-01', '2', '', '<p>请各园做好膳食检查准备。</p>', '发布'),
  ('系统管理', '苏州市秋季食谱评比', '(UC)苏州市-姑苏区,(MC)苏州市-,', '2024-08-15', '2', '', '<p>秋季食谱评比通知。</p>', ''),
  ('系统管理', '杭州市营养员培训', '(MC)杭州市-,', '2024-09-01', '3', '', '<p>营养员培训安排。</p>', '发布'),
  ('系统管理', '杭州市寒假值班', '(@)管理用户', '2024-09-10', '3', '', '<p>寒假值班安排。</p>', '');

-- Their recipients as the service expands them.
INSERT INTO system_notice_recipient (notice_id, user_type, user_id, unitname)
  SELECT n.id, 'school', s.id, s.unitname FROM system_notice n JOIN school s
   ON s.ent_type = '企业' AND s.city = '南京市' WHERE n.to_user_list = '(UC)南京市,';
INSERT INTO system_notice_recipient (notice_id, user_type, user_id, unitname)
  SELECT n.id, 'school', s.id, s.unitname FROM system_notice n JOIN school s
   ON s.ent_type = '企业' AND s.city = '苏州市' WHERE n.to_user_list = '(UC)苏州市,';
INSERT INTO system_notice_recipient (notice_id, user_type, user_id, unitname)
  SELECT n.id, 'school', s.id, s.unitname FROM system_notice n, school s WHERE n.to_user_list = '(@)所有用户';
INSERT INTO system_notice_recipient (notice_id, user_type, user_id, unitname)
  SELECT n.id, 'manager', m.id, m.unitname FROM system_notice n, school_manager m WHERE n.to_user_list IN ('(@)所有用户', '(@)管理用户');
