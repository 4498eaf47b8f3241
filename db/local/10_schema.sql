-- Local database of the administration client (school_manager): tables, counters, view.
-- Loaded by scripts/db.sh into an empty database; demo rows follow in 20_demo.sql.

SET NAMES utf8mb4;

-- Food composition table, one row per food material; values per 100 g.
CREATE TABLE food_nutr (
  FOODID      VARCHAR(6)    NOT NULL,
  FOODNAME    VARCHAR(100)  NOT NULL,
  FOODISH     DECIMAL(12,4) DEFAULT 0,
  WATER       DECIMAL(12,4) DEFAULT 0,
  ENERGY      DECIMAL(12,4) DEFAULT 0,
  ENERGY_KJ   DECIMAL(12,4) DEFAULT 0,
  PROTEIN     DECIMAL(12,4) DEFAULT 0,
  FAT         DECIMAL(12,4) DEFAULT 0,
  CARBOHYDRA  DECIMAL(12,4) DEFAULT 0,
  FIBER       DECIMAL(12,4) DEFAULT 0,
  CHOLESTEROL DECIMAL(12,4) DEFAULT 0,
  ASH         DECIMAL(12,4) DEFAULT 0,
  VITA        DECIMAL(12,4) DEFAULT 0,
  RETINOL     DECIMAL(12,4) DEFAULT 0,
  CAROTENE    DECIMAL(12,4) DEFAULT 0,
  THIAMIN     DECIMAL(12,4) DEFAULT 0,
  RIBOFLAVIN  DECIMAL(12,4) DEFAULT 0,
  NIACIN      DECIMAL(12,4) DEFAULT 0,
  VITC        DECIMAL(12,4) DEFAULT 0,
  VITE        DECIMAL(12,4) DEFAULT 0,
  A_VIT_E     DECIMAL(12,4) DEFAULT 0,
  Ca          DECIMAL(12,4) DEFAULT 0,
  P           DECIMAL(12,4) DEFAULT 0,
  K           DECIMAL(12,4) DEFAULT 0,
  Na          DECIMAL(12,4) DEFAULT 0,
  Mg          DECIMAL(12,4) DEFAULT 0,
  Fe          DECIMAL(12,4) DEFAULT 0,
  Zn          DECIMAL(12,4) DEFAULT 0,
  Se          DECIMAL(12,4) DEFAULT 0,
  Cu          DECIMAL(12,4) DEFAULT 0,
  Mn          DECIMAL(12,4) DEFAULT 0,
  I           DECIMAL(12,4) DEFAULT 0,
  VitB6       DECIMAL(12,4) DEFAULT 0,
  Folate      DECIMAL(12,4) DEFAULT 0,
  Remark      VARCHAR(200)  DEFAULT '',
  spell       VARCHAR(255)  DEFAULT '',
  cat         VARCHAR(20)   DEFAULT '',
  bigcat      INT           DEFAULT 0,
  mincat      INT           DEFAULT 0,
  ver         DATETIME      NULL,
  xiancat     INT           DEFAULT 0,
  PRIMARY KEY (FOODID),
  UNIQUE KEY uk_food_nutr_name (FOODNAME),
  KEY ix_food_nutr_mincat (mincat, bigcat),
  KEY ix_food_nutr_ver (ver)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- National categories: catid is the two-digit prefix of a food code.
CREATE TABLE food_cat_big (
  catid   INT         NOT NULL,
  catname VARCHAR(50) NOT NULL,
  PRIMARY KEY (catid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Detail categories of a national category (sid = parent catid, cid = third code digit).
CREATE TABLE food_cat_detial (
  sid   INT         NOT NULL,
  cid   INT         NOT NULL,
  cname VARCHAR(50) NOT NULL,
  PRIMARY KEY (sid, cid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Statistics categories; ids run 1, 2, 3, ... without gaps.
CREATE TABLE food_normal_cat (
  id      INT         NOT NULL,
  catname VARCHAR(50) NOT NULL,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Dish categories of the dish templates.
CREATE TABLE food_e_cat (
  id    INT         NOT NULL,
  CNAME VARCHAR(50) NOT NULL,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Named counters behind `nextval`. Aria keeps a drawn number even when the caller's
-- transaction rolls back, so a number is never handed out twice.
CREATE TABLE next_id (
  name VARCHAR(64) NOT NULL,
  val  BIGINT      NOT NULL DEFAULT 0,
  PRIMARY KEY (name)
) ENGINE=Aria DEFAULT CHARSET=utf8mb4;

-- Dish templates and their ingredients.
CREATE TABLE food_m_a (
  BH      INT          NOT NULL,
  CNAME   VARCHAR(100) NOT NULL,
  CATNAME VARCHAR(50)  DEFAULT '',
  catid   INT          DEFAULT 5000,
  PYM     VARCHAR(255) DEFAULT '',
  maker   VARCHAR(50)  DEFAULT '',
  PRIMARY KEY (BH),
  UNIQUE KEY uk_food_m_a_name (CNAME)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE food_m_b (
  BH  INT           NOT NULL,
  FBH VARCHAR(6)    NOT NULL,
  FFN VARCHAR(100)  DEFAULT '',
  W   DECIMAL(12,4) DEFAULT 0,
  PRIMARY KEY (BH, FBH)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Menus (one school week each), their dishes and the dishes' ingredients.
CREATE TABLE food_cookbook_main (
  sid      INT          NOT NULL,
  name     VARCHAR(100) DEFAULT '',
  DRIS     VARCHAR(50)  DEFAULT '',
  sdate    DATE         NULL,
  enddate  DATE         NULL,
  isused   VARCHAR(4)   DEFAULT '',
  isok     VARCHAR(4)   DEFAULT '',
  isupload VARCHAR(4)   DEFAULT '',
  maker    VARCHAR(50)  DEFAULT '',
  lastdate DATETIME     NULL,
  foodkind VARCHAR(50)  DEFAULT '',
  fr23     INT DEFAULT 0,
  fr3      INT DEFAULT 0,
  m0rate   INT DEFAULT 0,
  m1rate   INT DEFAULT 0,
  n1rate   INT DEFAULT 0,
  n0rate   INT DEFAULT 0,
  d1rate   INT DEFAULT 0,
  d0rate   INT DEFAULT 0,
  n0       INT DEFAULT 0,
  n1       INT DEFAULT 0,
  d1       INT DEFAULT 0,
  d0       INT DEFAULT 0,
  m1       INT DEFAULT 0,
  m0       INT DEFAULT 0,
  engstand INT DEFAULT 100,
  PRIMARY KEY (sid),
  KEY ix_food_cookbook_main_sdate (sdate)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE food_cookbook_a (
  sid     INT          NOT NULL,
  BH      INT          NOT NULL,
  CAT     VARCHAR(10)  NOT NULL,
  CNAME   VARCHAR(100) DEFAULT '',
  `WEEKDAY` INT        DEFAULT 0,
  SDATE   DATE         NULL,
  catid   INT          NULL,
  catname VARCHAR(50)  NULL,
  PYM     VARCHAR(255) NULL,
  maker   VARCHAR(50)  NULL,
  PRIMARY KEY (sid, BH, CAT),
  KEY ix_food_cookbook_a_day (sid, `WEEKDAY`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- A dish may list the same food twice, so the rows carry their own id.
CREATE TABLE food_cookbook_b (
  id  BIGINT        NOT NULL AUTO_INCREMENT,
  sid INT           NOT NULL,
  BH  INT           NOT NULL,
  FBH VARCHAR(6)    NOT NULL,
  FFN VARCHAR(100)  DEFAULT '',
  W   DECIMAL(12,4) DEFAULT 0,
  PRIMARY KEY (id),
  KEY ix_food_cookbook_b_dish (sid, BH)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Dietary reference intakes per age and sex; menus name a row by `called`.
CREATE TABLE dris (
  called       VARCHAR(50)   NOT NULL,
  AGE          INT           DEFAULT 0,
  sex          VARCHAR(4)    DEFAULT '',
  ENGK         DECIMAL(10,2) DEFAULT 0,
  PR           DECIMAL(10,2) DEFAULT 0,
  FA_R         DECIMAL(10,2) DEFAULT 0,
  FA_W         DECIMAL(10,2) DEFAULT 0,
  VA           DECIMAL(10,2) DEFAULT 0,
  CARB         DECIMAL(10,2) DEFAULT 0,
  Vb1          DECIMAL(10,2) DEFAULT 0,
  VB2          DECIMAL(10,2) DEFAULT 0,
  VB3          DECIMAL(10,2) DEFAULT 0,
  VC           DECIMAL(10,2) DEFAULT 0,
  CA           DECIMAL(10,2) DEFAULT 0,
  ZN           DECIMAL(10,2) DEFAULT 0,
  Fe           DECIMAL(10,2) DEFAULT 0,
  SE           DECIMAL(10,2) DEFAULT 0,
  VE           DECIMAL(10,2) DEFAULT 0,
  sid          INT           NOT NULL,
  st_pr_low    DECIMAL(10,2) NULL,
  st_pr_h      DECIMAL(10,2) NULL,
  st_carb_l    DECIMAL(10,2) NULL,
  st_carb_h    DECIMAL(10,2) NULL,
  st_fat_l     DECIMAL(10,2) NULL,
  st_fat_h     DECIMAL(10,2) NULL,
  st_hieg_pr_l DECIMAL(10,2) NULL,
  st_year      INT           NULL,
  PRIMARY KEY (sid),
  KEY ix_dris_called (called)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Operators of this program. userpass holds a password hash string (or, for rows from
-- before hashing, the plain text that the next login rewrites).
CREATE TABLE sys_user (
  userid   VARCHAR(50)  NOT NULL,
  userpass VARCHAR(255) NOT NULL DEFAULT '',
  username VARCHAR(50)  DEFAULT '',
  PRIMARY KEY (userid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Planning defaults of the kindergarten this program works for (first row counts).
CREATE TABLE school_config (
  id       INT          NOT NULL,
  unitid   VARCHAR(20)  DEFAULT '1',
  unitname VARCHAR(100) DEFAULT '',
  foodkind VARCHAR(50)  DEFAULT '',
  engstand INT DEFAULT 100,
  m0       INT DEFAULT 0,
  m1       INT DEFAULT 0,
  n0       INT DEFAULT 0,
  n1       INT DEFAULT 0,
  d0       INT DEFAULT 0,
  d1       INT DEFAULT 0,
  fr23     INT DEFAULT 0,
  fr3      INT DEFAULT 0,
  m0rate   INT DEFAULT 0,
  m1rate   INT DEFAULT 0,
  n1rate   INT DEFAULT 0,
  n0rate   INT DEFAULT 0,
  d1rate   INT DEFAULT 0,
  d0rate   INT DEFAULT 0,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Synchronisation times; start-up adds the column lastdownload when it is missing.
CREATE TABLE sch_config (
  id          INT      NOT NULL,
  upload_last DATETIME NULL,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Local copies of the service's code tables.
CREATE TABLE code_city (
  city_id   VARCHAR(20)  NOT NULL,
  city_name VARCHAR(50)  NOT NULL DEFAULT '',
  ver       DATETIME     NULL,
  PRIMARY KEY (city_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE code_area (
  city_id   VARCHAR(20)  NOT NULL,
  area_id   VARCHAR(20)  NOT NULL,
  area_name VARCHAR(50)  NOT NULL DEFAULT '',
  ver       DATETIME     NULL,
  PRIMARY KEY (city_id, area_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE code_street (
  city_id     VARCHAR(20)  NOT NULL,
  area_id     VARCHAR(20)  NOT NULL,
  street_id   VARCHAR(20)  NOT NULL,
  street_name VARCHAR(100) NOT NULL DEFAULT '',
  ver         DATETIME     NULL,
  PRIMARY KEY (city_id, area_id, street_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Local price template and its categories.
CREATE TABLE supply_cat (
  id      INT         NOT NULL,
  foodcat VARCHAR(50) NOT NULL,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE supply_price (
  foodid     VARCHAR(50)  NOT NULL,
  foodcat    VARCHAR(50)  NOT NULL,
  foodname   VARCHAR(20)  DEFAULT '',
  area       VARCHAR(20)  NOT NULL,
  ver        DATETIME     NULL,
  supply     VARCHAR(100) DEFAULT '',
  price      DOUBLE       DEFAULT 0,
  baseweight INT          DEFAULT 500,
  url        VARCHAR(200) DEFAULT '',
  PRIMARY KEY (foodid, area),
  KEY ix_supply_price_cat (foodcat, foodid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Help article categories.
CREATE TABLE help_class (
  id   INT         NOT NULL,
  name VARCHAR(50) NOT NULL,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

DELIMITER //

-- A new number of the named counter on every call (1, 2, 3, ... per name); the name is
-- compared in lower case. Call it as "select `nextval`(:A)": unquoted, MariaDB reads
-- nextval( as its sequence function.
CREATE FUNCTION `nextval`(counter_name VARCHAR(64)) RETURNS BIGINT
  NOT DETERMINISTIC MODIFIES SQL DATA
BEGIN
  INSERT INTO next_id (name, val) VALUES (LOWER(counter_name), LAST_INSERT_ID(1))
    ON DUPLICATE KEY UPDATE val = LAST_INSERT_ID(val + 1);
  RETURN LAST_INSERT_ID();
END //

-- Removing a template, dish or menu removes what belongs to it.
CREATE TRIGGER food_m_a_delete AFTER DELETE ON food_m_a FOR EACH ROW
BEGIN
  DELETE FROM food_m_b WHERE BH = OLD.BH;
END //

CREATE TRIGGER food_cookbook_a_delete AFTER DELETE ON food_cookbook_a FOR EACH ROW
BEGIN
  DELETE FROM food_cookbook_b WHERE sid = OLD.sid AND BH = OLD.BH;
END //

CREATE TRIGGER food_cookbook_main_delete AFTER DELETE ON food_cookbook_main FOR EACH ROW
BEGIN
  DELETE FROM food_cookbook_a WHERE sid = OLD.sid;
END //

DELIMITER ;

-- One row per ingredient of a dish of a menu, with its nutrient amounts for the weight W
-- (grams as bought; the edible portion FOODISH scales it, an unset portion counts as 100 %).
-- w1..w6 hold the energy in the dish's own slot: 早餐, 早点, 午餐, 午点, 晚餐, 晚点.
CREATE VIEW food_cookbook_view AS
SELECT a.sid                                   AS sid,
       a.`WEEKDAY`                             AS weekday,
       a.BH                                    AS BH,
       a.CAT                                   AS CAT,
       b.FBH                                   AS FBH,
       b.W                                     AS W,
       IF(a.CAT = '早餐', (b.W * IF(n.FOODISH > 0, n.FOODISH, 100) / 10000) * n.ENERGY, 0)   AS w1,
       IF(a.CAT = '早点', (b.W * IF(n.FOODISH > 0, n.FOODISH, 100) / 10000) * n.ENERGY, 0)   AS w2,
       IF(a.CAT = '午餐', (b.W * IF(n.FOODISH > 0, n.FOODISH, 100) / 10000) * n.ENERGY, 0)   AS w3,
       IF(a.CAT = '午点', (b.W * IF(n.FOODISH > 0, n.FOODISH, 100) / 10000) * n.ENERGY, 0)   AS w4,
       IF(a.CAT = '晚餐', (b.W * IF(n.FOODISH > 0, n.FOODISH, 100) / 10000) * n.ENERGY, 0)   AS w5,
       IF(a.CAT = '晚点', (b.W * IF(n.FOODISH > 0, n.FOODISH, 100) / 10000) * n.ENERGY, 0)   AS w6,
       (b.W * IF(n.FOODISH > 0, n.FOODISH, 100) / 10000) * n.ENERGY                          AS en,
       (b.W * IF(n.FOODISH > 0, n.FOODISH, 100) / 10000) * n.ENERGY_KJ                       AS en_kj,
       IF(n.xiancat = 2, (b.W * IF(n.FOODISH > 0, n.FOODISH, 100) / 10000) * n.PROTEIN, 0)   AS ok1,
       IF(n.xiancat = 1, (b.W * IF(n.FOODISH > 0, n.FOODISH, 100) / 10000) * n.PROTEIN, 0)   AS ok2,
       (b.W * IF(n.FOODISH > 0, n.FOODISH, 100) / 10000) * n.PROTEIN                         AS PR,
       (b.W * IF(n.FOODISH > 0, n.FOODISH, 100) / 10000) * n.FAT                             AS fa,
       (b.W * IF(n.FOODISH > 0, n.FOODISH, 100) / 10000) * n.CARBOHYDRA                      AS CARB,
       (b.W * IF(n.FOODISH > 0, n.FOODISH, 100) / 10000) * n.VITA                            AS va,
       (b.W * IF(n.FOODISH > 0, n.FOODISH, 100) / 10000) * n.CAROTENE                        AS caro,
       (b.W * IF(n.FOODISH > 0, n.FOODISH, 100) / 10000) * n.THIAMIN                         AS th,
       (b.W * IF(n.FOODISH > 0, n.FOODISH, 100) / 10000) * n.RIBOFLAVIN                      AS ri,
       (b.W * IF(n.FOODISH > 0, n.FOODISH, 100) / 10000) * n.VITC                            AS vc,
       (b.W * IF(n.FOODISH > 0, n.FOODISH, 100) / 10000) * n.VITE                            AS ve,
       (b.W * IF(n.FOODISH > 0, n.FOODISH, 100) / 10000) * n.Ca                              AS ca,
       (b.W * IF(n.FOODISH > 0, n.FOODISH, 100) / 10000) * n.Fe                              AS fe,
       (b.W * IF(n.FOODISH > 0, n.FOODISH, 100) / 10000) * n.Zn                              AS zn,
       (b.W * IF(n.FOODISH > 0, n.FOODISH, 100) / 10000) * n.Se                              AS se
  FROM food_cookbook_a a
  JOIN food_cookbook_b b ON b.sid = a.sid AND b.BH = a.BH
  JOIN food_nutr n ON n.FOODID = b.FBH;
