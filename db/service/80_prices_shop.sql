-- Price library and shop: the log of the client's uploads. (The demo price areas and prices,
-- goods of both categories and recipe articles are in 20_demo.sql.)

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
