-- A store written by an older version: fewer columns, no dedup indexes, the old video column of
-- screenshots, and skill gains keyed by name and ISO time.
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
CREATE INDEX idx_globals_timestamp ON globals (timestamp);
CREATE TABLE trade_messages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT NOT NULL,
    channel TEXT NOT NULL,
    username TEXT NOT NULL,
    message TEXT NOT NULL
);
-- An index that no query uses any more.
CREATE TABLE loot_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT NOT NULL,
    item_name TEXT NOT NULL,
    item_id INTEGER,
    quantity INTEGER NOT NULL,
    value_ped REAL NOT NULL
);
CREATE INDEX idx_loot_events_item_name ON loot_events (item_name);
CREATE TABLE parser_state (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    file_path TEXT NOT NULL,
    byte_offset INTEGER NOT NULL,
    last_line_number INTEGER NOT NULL,
    last_timestamp TEXT
);
CREATE TABLE skill_gains (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT,
    skill_name TEXT NOT NULL,
    amount REAL NOT NULL
);
CREATE INDEX idx_skill_gains_timestamp ON skill_gains (timestamp);
CREATE INDEX idx_skill_gains_name ON skill_gains (skill_name);
CREATE TABLE hunt_sessions (
    id TEXT PRIMARY KEY,
    start_time TEXT NOT NULL,
    end_time TEXT,
    loadout_id TEXT,
    primary_mob TEXT,
    notes TEXT
);
CREATE TABLE mob_encounters (
    id TEXT PRIMARY KEY,
    session_id TEXT NOT NULL,
    mob_name TEXT NOT NULL,
    mob_name_source TEXT NOT NULL,
    start_time TEXT NOT NULL,
    end_time TEXT,
    damage_dealt REAL DEFAULT 0,
    damage_taken REAL DEFAULT 0,
    heals_received REAL DEFAULT 0,
    loot_total_ped REAL DEFAULT 0,
    shots_fired INTEGER DEFAULT 0,
    critical_hits INTEGER DEFAULT 0,
    confidence REAL DEFAULT 1.0,
    FOREIGN KEY (session_id) REFERENCES hunt_sessions(id)
);
CREATE TABLE session_loadouts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id TEXT NOT NULL,
    timestamp TEXT NOT NULL,
    loadout_data TEXT NOT NULL,
    weapon_name TEXT,
    cost_per_shot REAL DEFAULT 0,
    damage_min REAL DEFAULT 0,
    damage_max REAL DEFAULT 0,
    source TEXT NOT NULL DEFAULT 'snapshot',
    FOREIGN KEY (session_id) REFERENCES hunt_sessions(id)
);
CREATE TABLE custom_dailies (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    cooldown_duration TEXT NOT NULL DEFAULT '1 day',
    cooldown_starts_on TEXT NOT NULL DEFAULT 'Completion',
    cooldown_ms INTEGER NOT NULL DEFAULT 86400000,
    sort_order INTEGER NOT NULL DEFAULT 0,
    cooldown_started_at TEXT,
    notify INTEGER NOT NULL DEFAULT 1,
    notify_minutes_before INTEGER NOT NULL DEFAULT 5,
    waypoint TEXT,
    enabled INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL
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
    youtube_url TEXT,
    FOREIGN KEY (global_id) REFERENCES globals(id)
);

-- Three equal globals (they differ only in unit, location and flags) and one other.
INSERT INTO globals VALUES (1, '2024-03-01T12:00:00', 'kill', 'Ann', 'Atrox', 55.5, 'PED', NULL, 0, 0);
INSERT INTO globals VALUES (2, '2024-03-01T12:00:00', 'kill', 'Ann', 'Atrox', 55.5, 'PED', 'Camp', 1, 0);
INSERT INTO globals VALUES (3, '2024-03-01T12:00:00', 'kill', 'Ann', 'Atrox', 55.5, 'PEC', NULL, 0, 1);
INSERT INTO globals VALUES (4, '2024-03-01T12:05:00', 'kill', 'Ann', 'Atrox', 80.0, 'PED', NULL, 0, 0);
-- Two equal trade messages.
INSERT INTO trade_messages VALUES (1, '2024-03-01T12:00:00', '#trade', 'Bob', 'WTS oil');
INSERT INTO trade_messages VALUES (2, '2024-03-01T12:00:00', '#trade', 'Bob', 'WTS oil');

INSERT INTO parser_state VALUES (1, 'chat.log', 1234, 56, NULL);

-- Kept: Aim (two rows, in this order), Rifle. Dropped: an unknown name, an unreadable time, no time.
INSERT INTO skill_gains VALUES (1, '2024-03-01T12:00:00', 'Aim', 0.25);
INSERT INTO skill_gains VALUES (2, '2024-03-01T12:00:00', 'Unknown Skill', 1.0);
INSERT INTO skill_gains VALUES (3, '2024-03-01T12:00:00+02:00', 'Rifle', 0.5);
INSERT INTO skill_gains VALUES (4, 'yesterday', 'Aim', 2.0);
INSERT INTO skill_gains VALUES (5, NULL, 'Aim', 3.0);
INSERT INTO skill_gains VALUES (6, '2024-03-01T12:30:15.900000', 'Aim', 0.75);

INSERT INTO hunt_sessions VALUES ('s1', '2024-03-01T10:00:00', NULL, NULL, 'Atrox', NULL);
INSERT INTO mob_encounters (id, session_id, mob_name, mob_name_source, start_time, end_time, shots_fired)
    VALUES ('e1', 's1', 'Atrox', 'ocr', '2024-03-01T10:01:00', '2024-03-01T10:02:00', 12);
INSERT INTO session_loadouts (session_id, timestamp, loadout_data) VALUES ('s1', '2024-03-01T10:00:00', '{}');
INSERT INTO custom_dailies (name, created_at) VALUES ('Feed pet', '2024-03-01T00:00:00+00:00');
INSERT INTO screenshots (file_path, created_at, global_id, youtube_url)
    VALUES ('/caps/a.png', '2024-03-01T12:00:05', 4, 'https://video.example/a');
