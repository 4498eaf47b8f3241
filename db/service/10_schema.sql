-- Tables of the reference service (database food_service). Loaded by scripts/db.sh in file order.
-- Text columns are utf8mb4; time stamps `ver` move on every change so downloads can ask
-- for the rows changed since a given time.

CREATE TABLE school (
  id            INT NOT NULL AUTO_INCREMENT,
  unitname      VARCHAR(100) NOT NULL DEFAULT '',
  unitaddr      VARCHAR(200) NOT NULL DEFAULT '',
  city          VARCHAR(50)  NOT NULL DEFAULT '',
  area          VARCHAR(50)  NOT NULL DEFAULT '',
  street        VARCHAR(100) NOT NULL DEFAULT '',
  state         VARCHAR(20)  NOT NULL DEFAULT '',
  regdate       DATETIME NULL DEFAULT CURRENT_TIMESTAMP,
  manager       VARCHAR(50)  NOT NULL DEFAULT '',
  manager_mob   VARCHAR(50)  NOT NULL DEFAULT '',
  manager_tel   VARCHAR(50)  NOT NULL DEFAULT '',
  doctor        VARCHAR(50)  NOT NULL DEFAULT '',
  doctor_tel    VARCHAR(50)  NOT NULL DEFAULT '',
  points        DECIMAL(14,2) NOT NULL DEFAULT 0,
  ent_type      VARCHAR(10)  NOT NULL DEFAULT '企业',
  ver           DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  PRIMARY KEY (id),
  KEY ix_school_type (ent_type),
  KEY ix_school_name (unitname)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE school_manager (
  id            INT NOT NULL AUTO_INCREMENT,
  unitname      VARCHAR(100) NOT NULL,
  unitaddr      VARCHAR(200) NOT NULL DEFAULT '',
  scope         VARCHAR(1000) NOT NULL DEFAULT '',
  linker        VARCHAR(50)  NOT NULL DEFAULT '',
  linkertel     VARCHAR(50)  NOT NULL DEFAULT '',
  state         VARCHAR(20)  NOT NULL DEFAULT '',
  VER           DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  PRIMARY KEY (id),
  UNIQUE KEY uq_school_manager_name (unitname)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Account log (recharges). sdate is the client's local date-time text, kept as sent.
CREATE TABLE school_log (
  id            INT NOT NULL AUTO_INCREMENT,
  sdate         VARCHAR(40)  NOT NULL DEFAULT '',
  uid           INT NULL,
  uname         VARCHAR(100) NOT NULL DEFAULT '',
  action        VARCHAR(20)  NOT NULL DEFAULT '',
  oldval        VARCHAR(40)  NOT NULL DEFAULT '',
  val           VARCHAR(40)  NOT NULL DEFAULT '',
  person        VARCHAR(50)  NOT NULL DEFAULT '',
  PRIMARY KEY (id),
  KEY ix_school_log_uid (uid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE goods (
  id            INT NOT NULL AUTO_INCREMENT,
  goods_type    VARCHAR(20)  NOT NULL DEFAULT '',
  goods_name    VARCHAR(100) NOT NULL DEFAULT '',
  goods_price   DECIMAL(12,2) NOT NULL DEFAULT 0,
  goods_desc    VARCHAR(1000) NOT NULL DEFAULT '',
  days          INT NOT NULL DEFAULT 0,
  fn            VARCHAR(500) NOT NULL DEFAULT '',
  xml           MEDIUMTEXT NULL,
  ver           DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Code tables. New cities and districts get their ids from the service.
CREATE TABLE code_city (
  city_id       INT NOT NULL AUTO_INCREMENT,
  city_name     VARCHAR(50) NOT NULL,
  ver           DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  PRIMARY KEY (city_id),
  UNIQUE KEY uq_code_city_name (city_name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE code_area (
  area_id       INT NOT NULL AUTO_INCREMENT,
  city_id       INT NULL,
  area_name     VARCHAR(50) NOT NULL,
  ver           DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  PRIMARY KEY (area_id),
  KEY ix_code_area_city (city_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE code_street (
  street_id     BIGINT NOT NULL,
  city_id       INT NOT NULL,
  area_id       INT NOT NULL,
  street_name   VARCHAR(100) NOT NULL,
  ver           DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  PRIMARY KEY (area_id, street_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Deleted rows of the downloadable tables, sent as log_delete_code.
CREATE TABLE log_delete (
  id            INT NOT NULL AUTO_INCREMENT,
  tblname       VARCHAR(40) NOT NULL,
  keyid         VARCHAR(40) NOT NULL,
  ver           DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE help_article (
  id            INT NOT NULL AUTO_INCREMENT,
  title         VARCHAR(200) NOT NULL DEFAULT '',
  sdate         VARCHAR(40)  NOT NULL DEFAULT '',
  catalog       VARCHAR(50)  NOT NULL DEFAULT '',
  content       MEDIUMTEXT NULL,
  unit_id       VARCHAR(20)  NOT NULL DEFAULT '',
  PRIMARY KEY (id),
  KEY ix_help_catalog (catalog)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE foodinfo_article (
  id            INT NOT NULL AUTO_INCREMENT,
  title         VARCHAR(200) NOT NULL DEFAULT '',
  sdate         VARCHAR(40)  NOT NULL DEFAULT '',
  content       MEDIUMTEXT NULL,
  unit_id       VARCHAR(20)  NOT NULL DEFAULT '',
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE system_notice (
  id            INT NOT NULL AUTO_INCREMENT,
  catalog       VARCHAR(50)  NOT NULL DEFAULT '',
  title         VARCHAR(200) NOT NULL DEFAULT '',
  to_user_list  TEXT NULL,
  sdate         VARCHAR(40)  NOT NULL DEFAULT '',
  authid        VARCHAR(20)  NOT NULL DEFAULT '',
  append_raw    VARCHAR(500) NOT NULL DEFAULT '',
  content       MEDIUMTEXT NULL,
  develop       VARCHAR(10)  NOT NULL DEFAULT '',
  unit_name     VARCHAR(100) NOT NULL DEFAULT '',
  city          VARCHAR(50)  NOT NULL DEFAULT '',
  area          VARCHAR(50)  NOT NULL DEFAULT '',
  street        VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (id),
  KEY ix_notice_auth (authid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE unit_doctor_apply (
  id            INT NOT NULL AUTO_INCREMENT,
  unit_id       INT NULL,
  city          VARCHAR(50)  NOT NULL DEFAULT '',
  area          VARCHAR(50)  NOT NULL DEFAULT '',
  unit_name     VARCHAR(100) NOT NULL DEFAULT '',
  cname         VARCHAR(50)  NOT NULL DEFAULT '',
  sex           VARCHAR(4)   NOT NULL DEFAULT '',
  tel           VARCHAR(50)  NOT NULL DEFAULT '',
  applydate     VARCHAR(40)  NOT NULL DEFAULT '',
  sdate         VARCHAR(40)  NOT NULL DEFAULT '',
  state         VARCHAR(10)  NOT NULL DEFAULT '申请',
  memo          VARCHAR(1000) NOT NULL DEFAULT '',
  PRIMARY KEY (id),
  KEY ix_doctor_state (state)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Shared price table: one price per food and area.
CREATE TABLE supply_price (
  foodcat       VARCHAR(50)  NOT NULL DEFAULT '',
  foodid        VARCHAR(10)  NOT NULL,
  foodname      VARCHAR(100) NOT NULL DEFAULT '',
  supply        VARCHAR(100) NOT NULL DEFAULT '',
  area          VARCHAR(50)  NOT NULL,
  price         DECIMAL(12,2) NOT NULL DEFAULT 0,
  baseweight    VARCHAR(10)  NOT NULL DEFAULT '500',
  url           VARCHAR(500) NOT NULL DEFAULT '',
  ver           DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  PRIMARY KEY (foodid, area),
  KEY ix_price_area (area)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- DRIs master list; sid = year followed by age x 10 (+1 for girls).
CREATE TABLE dris_v2 (
  called        VARCHAR(50) NOT NULL DEFAULT '',
  AGE           VARCHAR(10) NOT NULL DEFAULT '',
  sex           VARCHAR(4)  NOT NULL DEFAULT '',
  ENGK          VARCHAR(20) NOT NULL DEFAULT '',
  PR            VARCHAR(20) NOT NULL DEFAULT '',
  FA_R          DECIMAL(8,2) NULL,
  FA_W          VARCHAR(20) NOT NULL DEFAULT '',
  VA            VARCHAR(20) NOT NULL DEFAULT '',
  CARB          VARCHAR(20) NOT NULL DEFAULT '',
  Vb1           VARCHAR(20) NOT NULL DEFAULT '',
  VB2           VARCHAR(20) NOT NULL DEFAULT '',
  VB3           VARCHAR(20) NOT NULL DEFAULT '',
  VC            VARCHAR(20) NOT NULL DEFAULT '',
  CA            VARCHAR(20) NOT NULL DEFAULT '',
  ZN            VARCHAR(20) NOT NULL DEFAULT '',
  Fe            VARCHAR(20) NOT NULL DEFAULT '',
  SE            VARCHAR(20) NOT NULL DEFAULT '',
  VE            VARCHAR(20) NOT NULL DEFAULT '',
  sid           BIGINT NOT NULL,
  st_pr_low     VARCHAR(20) NOT NULL DEFAULT '',
  st_pr_h       VARCHAR(20) NOT NULL DEFAULT '',
  st_carb_l     VARCHAR(20) NOT NULL DEFAULT '',
  st_carb_h     VARCHAR(20) NOT NULL DEFAULT '',
  st_fat_l      VARCHAR(20) NOT NULL DEFAULT '',
  st_fat_h      VARCHAR(20) NOT NULL DEFAULT '',
  st_hieg_pr_l  VARCHAR(20) NOT NULL DEFAULT '',
  st_year       VARCHAR(10) NOT NULL DEFAULT '',
  PRIMARY KEY (sid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Food composition table, the 41 columns the client downloads and uploads.
CREATE TABLE food_nutr (
  FOODID        VARCHAR(6)   NOT NULL,
  FOODNAME      VARCHAR(100) NOT NULL,
  FOODISH       DOUBLE NOT NULL DEFAULT 0,
  WATER         DOUBLE NOT NULL DEFAULT 0,
  ENERGY        DOUBLE NOT NULL DEFAULT 0,
  ENERGY_KJ     DOUBLE NOT NULL DEFAULT 0,
  PROTEIN       DOUBLE NOT NULL DEFAULT 0,
  FAT           DOUBLE NOT NULL DEFAULT 0,
  CARBOHYDRA    DOUBLE NOT NULL DEFAULT 0,
  FIBER         DOUBLE NOT NULL DEFAULT 0,
  CHOLESTEROL   DOUBLE NOT NULL DEFAULT 0,
  ASH           DOUBLE NOT NULL DEFAULT 0,
  VITA          DOUBLE NOT NULL DEFAULT 0,
  RETINOL       DOUBLE NOT NULL DEFAULT 0,
  CAROTENE      DOUBLE NOT NULL DEFAULT 0,
  THIAMIN       DOUBLE NOT NULL DEFAULT 0,
  RIBOFLAVIN    DOUBLE NOT NULL DEFAULT 0,
  NIACIN        DOUBLE NOT NULL DEFAULT 0,
  VITC          DOUBLE NOT NULL DEFAULT 0,
  VITE          DOUBLE NOT NULL DEFAULT 0,
  A_VIT_E       DOUBLE NOT NULL DEFAULT 0,
  CA            DOUBLE NOT NULL DEFAULT 0,
  P             DOUBLE NOT NULL DEFAULT 0,
  K             DOUBLE NOT NULL DEFAULT 0,
  NA            DOUBLE NOT NULL DEFAULT 0,
  MG            DOUBLE NOT NULL DEFAULT 0,
  FE            DOUBLE NOT NULL DEFAULT 0,
  ZN            DOUBLE NOT NULL DEFAULT 0,
  SE            DOUBLE NOT NULL DEFAULT 0,
  CU            DOUBLE NOT NULL DEFAULT 0,
  MN            DOUBLE NOT NULL DEFAULT 0,
  I             DOUBLE NOT NULL DEFAULT 0,
  VITB6         DOUBLE NOT NULL DEFAULT 0,
  FOLATE        DOUBLE NOT NULL DEFAULT 0,
  REMARK        VARCHAR(200) NOT NULL DEFAULT '',
  SPELL         VARCHAR(50)  NOT NULL DEFAULT '',
  CAT           VARCHAR(20)  NOT NULL DEFAULT '',
  BIGCAT        INT NOT NULL DEFAULT 0,
  mincat        INT NOT NULL DEFAULT 0,
  ver           DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  xiancat       INT NOT NULL DEFAULT 0,
  PRIMARY KEY (FOODID),
  UNIQUE KEY uq_food_name (FOODNAME),
  KEY ix_food_ver (ver)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
