-- A store whose skill-gain rewrite was cut off: the old table and a half-made skill_gains_v2.
CREATE TABLE skill_gains (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT,
    skill_name TEXT NOT NULL,
    amount REAL NOT NULL
);
INSERT INTO skill_gains VALUES (1, '2024-03-01T12:00:00Z', 'Aim', 0.25);
INSERT INTO skill_gains VALUES (2, '2024-03-01T13:00:00Z', 'Rifle', 0.5);
CREATE TABLE skill_gains_v2 (id INTEGER PRIMARY KEY AUTOINCREMENT, ts INTEGER NOT NULL,
    skill_id INTEGER NOT NULL, amount REAL NOT NULL);
INSERT INTO skill_gains_v2 (ts, skill_id, amount) VALUES (1709294400, 1, 0.25);
