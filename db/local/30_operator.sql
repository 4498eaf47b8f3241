-- The operator of the demo data. userpass holds an Argon2id string; the program also accepts
-- a row with a plain-text password once and rewrites it hashed at that login.
INSERT INTO sys_user (userid, userpass, username) VALUES
  ('admin', '$argon2id$v=19$m=65536,t=2,p=1$vZ4TC4Nmeq9kMZWxe0GcFQ$e9tlB4uDFlZET+Lwe0oTRMrwNgj+wNPqIOEsrbNE5gU', '管理员');
