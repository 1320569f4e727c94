-- Two equal globals where the one that the dedup would delete is shown by a capture.
CREATE TABLE globals (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT NOT NULL,
    global_type TEXT NOT NULL,
    player_name TEXT NOT NULL,
    target_name TEXT NOT NULL,
    value REAL NOT NULL,
    value_unit TEXT NOT NULL,
    location TEXT,
    is_hof INTEGER NOT NULL,
    is_ath INTEGER NOT NULL
);
CREATE TABLE screenshots (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    file_path TEXT NOT NULL UNIQUE,
    file_type TEXT NOT NULL DEFAULT 'screenshot',
    created_at TEXT NOT NULL,
    global_id INTEGER,
    notes TEXT,
    upload_status TEXT NOT NULL DEFAULT 'none',
    server_global_id INTEGER,
    uploaded_at TEXT,
    video_url TEXT,
    FOREIGN KEY (global_id) REFERENCES globals(id)
);
INSERT INTO globals VALUES (1, '2024-03-01T12:00:00', 'kill', 'Ann', 'Atrox', 55.5, 'PED', NULL, 0, 0);
INSERT INTO globals VALUES (2, '2024-03-01T12:00:00', 'kill', 'Ann', 'Atrox', 55.5, 'PED', NULL, 0, 0);
INSERT INTO screenshots (file_path, created_at, global_id) VALUES ('/caps/b.png', '2024-03-01T12:00:05', 2);
