-- What the instances of the service share when they run side by side on one database or on the
-- nodes of its cluster (setting cluster.shared_state): request token seeds, editor sessions and
-- the editor's uploaded images. A single instance keeps these in its own process instead.
-- Times are milliseconds since 1970 (UTC) of the instance that wrote them.

CREATE TABLE IF NOT EXISTS service_token (
  seed BIGINT NOT NULL,
  last_use BIGINT NOT NULL,          -- handed out, or last accepted
  expires BIGINT NOT NULL,           -- last_use + the seed's lifetime
  accepted TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (seed),
  KEY service_token_evict (accepted, last_use),
  KEY service_token_expires (expires)
) ENGINE=InnoDB;

CREATE TABLE IF NOT EXISTS service_editor_session (
  id CHAR(32) NOT NULL,
  unit_id VARCHAR(20) NOT NULL,
  csrf CHAR(32) NOT NULL,
  upload_key CHAR(32) NOT NULL,
  opened BIGINT NOT NULL,
  last_use BIGINT NOT NULL,
  used TINYINT NOT NULL DEFAULT 0,
  upload_bytes BIGINT NOT NULL DEFAULT 0,
  upload_files INT NOT NULL DEFAULT 0,
  PRIMARY KEY (id),
  KEY service_editor_session_evict (used, last_use),
  KEY service_editor_session_key (upload_key)
) ENGINE=InnoDB;

CREATE TABLE IF NOT EXISTS service_upload_image (
  name VARCHAR(40) NOT NULL,         -- 32 hex digits and the image extension
  upload_key CHAR(32) NULL,          -- the session's key while temporary; NULL once kept
  kept TINYINT NOT NULL DEFAULT 0,
  written BIGINT NOT NULL,
  bytes LONGBLOB NOT NULL,
  PRIMARY KEY (name),
  KEY service_upload_image_key (upload_key),
  KEY service_upload_image_kept (kept, written)
) ENGINE=InnoDB;
