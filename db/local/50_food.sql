-- A food whose code changes in the food record editor keeps its place in dish templates and
-- menus: the new code is carried into every ingredient row that used the old one, in the
-- same statement as the rename. (Foreign keys would not do: the food download rewrites rows
-- with REPLACE INTO, which deletes before it inserts.)
DELIMITER //

CREATE TRIGGER food_nutr_code_update AFTER UPDATE ON food_nutr FOR EACH ROW
BEGIN
  IF BINARY NEW.FOODID <> BINARY OLD.FOODID THEN
    UPDATE food_m_b SET FBH = NEW.FOODID WHERE FBH = OLD.FOODID;
    UPDATE food_cookbook_b SET FBH = NEW.FOODID WHERE FBH = OLD.FOODID;
  END IF;
END //

DELIMITER ;
