-- Recharges applied by the service in one transaction (admin/recharge.php): each log line keeps
-- the id the client gave its request, so a request that arrives twice is applied once.
-- Lines written as plain statements have no id.

ALTER TABLE school_log
  ADD COLUMN request_id VARCHAR(64) NULL DEFAULT NULL,
  ADD UNIQUE KEY uq_school_log_request (request_id);
