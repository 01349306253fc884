PRAGMA foreign_keys = ON;

INSERT INTO store_schema_version (version, applied_at, description)
VALUES (2, '2026-06-27T00:00:00Z', 'R-13 device identity and per-device causal sequence');

ALTER TABLE checkpoints ADD COLUMN originating_device_id TEXT NOT NULL DEFAULT 'legacy-device';
ALTER TABLE checkpoints ADD COLUMN device_sequence INTEGER NOT NULL DEFAULT 1;

CREATE INDEX idx_checkpoints_device_sequence
    ON checkpoints(workspace_id, originating_device_id, device_sequence);

ALTER TABLE teammate_devices ADD COLUMN originating_device_id TEXT NOT NULL DEFAULT 'legacy-device';
ALTER TABLE teammate_devices ADD COLUMN device_sequence INTEGER NOT NULL DEFAULT 1;

CREATE INDEX idx_teammate_devices_origin_sequence
    ON teammate_devices(workspace_id, originating_device_id, device_sequence);
