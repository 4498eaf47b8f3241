-- Account administration on the service: the city -> district cascade and demo rows whose
-- names exercise the searches (quotes, backslashes, "%" and "_").

SET NAMES utf8mb4;

-- A district belongs to its city: deleting the city deletes its districts in the same
-- statement, so no district is ever left pointing at a city that is gone. A district may
-- still have no city (NULL) until the client links it.
ALTER TABLE code_area
  ADD CONSTRAINT fk_code_area_city FOREIGN KEY (city_id) REFERENCES code_city (city_id)
    ON DELETE CASCADE ON UPDATE CASCADE;

INSERT INTO school (id, unitname, unitaddr, city, area, street, state, regdate, manager, manager_mob, manager_tel, doctor, doctor_tel, points, ent_type) VALUES
  (81, '100%_张三(个人21)', '南京市玄武区幸福小区8栋', '南京市', '玄武区', '新街口街道', '停用', '2023-04-12 09:00:00', '', '', '13912345678', '', '', 0.10, '个人'),
  (82, '路\\李四(个人22)', '苏州市姑苏区锦绣小区2栋', '苏州市', '姑苏区', '平江街道', '', '2023-04-23 09:00:00', '', '', '13812345678', '', '', 99999999999.99, '个人');

INSERT INTO school_log (sdate, uid, uname, action, oldval, val, person) VALUES
  ('2024/05/30 09:15:00', 81, '100%_张三(个人21)', '充值', '0', '0.1', 'admin'),
  ('2024/06/02 10:20:00', 82, '路\\李四(个人22)', '充值', '99999999999.89', '0.1', '管理员');
