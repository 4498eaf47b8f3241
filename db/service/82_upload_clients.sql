-- Which client sent an upload, and which of its uploads it was: a client whose reply was lost
-- asks for the last upload of its own that was accepted, and an upload sent again under the
-- same ids is stored once.
ALTER TABLE upload_log
  ADD COLUMN client_id VARCHAR(40) NULL,
  ADD COLUMN upload_id VARCHAR(40) NULL,
  ADD UNIQUE KEY uq_upload_log_client (client_id, upload_id);
