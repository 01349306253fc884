PRAGMA foreign_keys = ON;

INSERT INTO store_schema_version (version, applied_at, description)
VALUES (3, '2026-07-08T00:00:00Z', 'LF-04 run-transcript event stream + resume cursor');

-- Projected run events only: the kind and a short identifier. Transcript
-- bodies belong in messages.payload_json, never here.
CREATE TABLE run_events (
    event_seq INTEGER PRIMARY KEY AUTOINCREMENT,
    run_id TEXT NOT NULL,
    workspace_id TEXT NOT NULL REFERENCES workspaces(workspace_id) ON DELETE CASCADE,
    thread_id TEXT REFERENCES workspace_threads(thread_id) ON DELETE SET NULL,
    run_sequence INTEGER NOT NULL,
    event_kind TEXT NOT NULL,
    event_detail TEXT NOT NULL,
    created_at TEXT NOT NULL,
    schema_version INTEGER NOT NULL REFERENCES store_schema_version(version),
    UNIQUE (run_id, run_sequence)
);

CREATE INDEX idx_run_events_run_sequence ON run_events(run_id, run_sequence);
CREATE INDEX idx_run_events_workspace_created ON run_events(workspace_id, created_at);
