-- Tables of our own beside the menus: which allergen groups each food holds, and how many
-- children the kitchen last bought for. Start-up creates them on an older database too
-- (the same statements, CREATE ... IF NOT EXISTS).
SET NAMES utf8mb4;

-- Allergen groups of a food as a bit set in the order 含麸质的谷物, 甲壳类, 鱼类, 蛋类, 花生,
-- 大豆, 乳及乳制品, 坚果 (bit 0 first). confirmed = 0 while the groups are the ones derived
-- from the food's category and name, 1 once someone saved them in the food editor.
CREATE TABLE IF NOT EXISTS food_allergen (
  FOODID    VARCHAR(6) NOT NULL,
  groups    INT        NOT NULL DEFAULT 0,
  confirmed TINYINT    NOT NULL DEFAULT 0,
  ver       DATETIME   NULL,
  PRIMARY KEY (FOODID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The number of children of the last purchase list, per kindergarten (school_config.unitid).
CREATE TABLE IF NOT EXISTS purchase_children (
  unitid   VARCHAR(20) NOT NULL,
  children INT         NOT NULL,
  ver      DATETIME    NULL,
  PRIMARY KEY (unitid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- A renamed food keeps its allergen groups.
DELIMITER //
CREATE TRIGGER IF NOT EXISTS food_nutr_code_allergen AFTER UPDATE ON food_nutr FOR EACH ROW
BEGIN
  IF BINARY NEW.FOODID <> BINARY OLD.FOODID THEN
    UPDATE food_allergen SET FOODID = NEW.FOODID WHERE FOODID = OLD.FOODID;
  END IF;
END //
DELIMITER ;

-- The foods' change counter (food_nutr and food_allergen): what holds food values in memory
-- reads them again once it moved. Every writer moves it through these triggers; the bulk
-- writers (@food_download set: the downloads, the derivation of allergen groups) move it once
-- before they commit. The epoch is new with every database built.
CREATE TABLE IF NOT EXISTS food_change (
  name  VARCHAR(40) NOT NULL,
  epoch CHAR(36)    NOT NULL,
  n     BIGINT      NOT NULL DEFAULT 0,
  PRIMARY KEY (name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
INSERT IGNORE INTO food_change (name, epoch, n) VALUES ('foods', UUID(), 0);

DELIMITER //
CREATE TRIGGER IF NOT EXISTS food_nutr_change_insert AFTER INSERT ON food_nutr FOR EACH ROW
  IF @food_download IS NULL THEN UPDATE food_change SET n = n + 1 WHERE name = 'foods'; END IF //
CREATE TRIGGER IF NOT EXISTS food_nutr_change_update AFTER UPDATE ON food_nutr FOR EACH ROW
  IF @food_download IS NULL THEN UPDATE food_change SET n = n + 1 WHERE name = 'foods'; END IF //
CREATE TRIGGER IF NOT EXISTS food_nutr_change_delete AFTER DELETE ON food_nutr FOR EACH ROW
  IF @food_download IS NULL THEN UPDATE food_change SET n = n + 1 WHERE name = 'foods'; END IF //
CREATE TRIGGER IF NOT EXISTS food_allergen_change_insert AFTER INSERT ON food_allergen FOR EACH ROW
  IF @food_download IS NULL THEN UPDATE food_change SET n = n + 1 WHERE name = 'foods'; END IF //
CREATE TRIGGER IF NOT EXISTS food_allergen_change_update AFTER UPDATE ON food_allergen FOR EACH ROW
  IF @food_download IS NULL THEN UPDATE food_change SET n = n + 1 WHERE name = 'foods'; END IF //
CREATE TRIGGER IF NOT EXISTS food_allergen_change_delete AFTER DELETE ON food_allergen FOR EACH ROW
  IF @food_download IS NULL THEN UPDATE food_change SET n = n + 1 WHERE name = 'foods'; END IF //
DELIMITER ;
