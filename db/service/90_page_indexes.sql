-- Indexes that let the list windows page deep into a large view without sorting it: the
-- kindergarten and personal lists always filter on ent_type and are sorted by name most
-- often; with (ent_type, unitname) - which holds the key id after them - the database walks
-- a page of "ent_type = .. ORDER BY unitname, id" in index order, on the index alone.
ALTER TABLE school ADD KEY ix_school_type_name (ent_type, unitname);
