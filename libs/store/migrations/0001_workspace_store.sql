PRAGMA foreign_keys = ON;

CREATE TABLE store_schema_version (
    version INTEGER PRIMARY KEY CHECK (version > 0),
    applied_at TEXT NOT NULL,
    description TEXT NOT NULL
);

INSERT INTO store_schema_version (version, applied_at, description)
VALUES (1, '2026-06-25T00:00:00Z', 'R-02 initial workspace store schema');

CREATE TABLE workspaces (
    workspace_id TEXT PRIMARY KEY,
    display_name TEXT NOT NULL,
    state TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    schema_version INTEGER NOT NULL REFERENCES store_schema_version(version),
    payload_json TEXT NOT NULL
);

CREATE INDEX idx_workspaces_state ON workspaces(state);

CREATE TABLE workspace_threads (
    thread_id TEXT PRIMARY KEY,
    workspace_id TEXT NOT NULL REFERENCES workspaces(workspace_id) ON DELETE CASCADE,
    title TEXT NOT NULL,
    state TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    schema_version INTEGER NOT NULL REFERENCES store_schema_version(version),
    payload_json TEXT NOT NULL
);

CREATE INDEX idx_workspace_threads_workspace ON workspace_threads(workspace_id, updated_at);

CREATE TABLE messages (
    message_id TEXT PRIMARY KEY,
    workspace_id TEXT NOT NULL REFERENCES workspaces(workspace_id) ON DELETE CASCADE,
    thread_id TEXT REFERENCES workspace_threads(thread_id) ON DELETE CASCADE,
    actor_ref TEXT NOT NULL,
    message_kind TEXT NOT NULL,
    created_at TEXT NOT NULL,
    sequence INTEGER NOT NULL,
    schema_version INTEGER NOT NULL REFERENCES store_schema_version(version),
    payload_json TEXT NOT NULL,
    UNIQUE (thread_id, sequence)
);

CREATE INDEX idx_messages_thread_sequence ON messages(thread_id, sequence);
CREATE INDEX idx_messages_workspace_created ON messages(workspace_id, created_at);

CREATE TABLE context_items (
    context_item_id TEXT PRIMARY KEY,
    workspace_id TEXT NOT NULL REFERENCES workspaces(workspace_id) ON DELETE CASCADE,
    thread_id TEXT REFERENCES workspace_threads(thread_id) ON DELETE SET NULL,
    context_kind TEXT NOT NULL,
    source_hash TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    schema_version INTEGER NOT NULL REFERENCES store_schema_version(version),
    payload_json TEXT NOT NULL
);

CREATE INDEX idx_context_items_workspace ON context_items(workspace_id, context_kind);
CREATE INDEX idx_context_items_source_hash ON context_items(source_hash);

CREATE TABLE tasks (
    task_id TEXT PRIMARY KEY,
    workspace_id TEXT NOT NULL REFERENCES workspaces(workspace_id) ON DELETE CASCADE,
    thread_id TEXT REFERENCES workspace_threads(thread_id) ON DELETE SET NULL,
    title TEXT NOT NULL,
    state TEXT NOT NULL,
    priority TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    schema_version INTEGER NOT NULL REFERENCES store_schema_version(version),
    payload_json TEXT NOT NULL
);

CREATE INDEX idx_tasks_workspace_state ON tasks(workspace_id, state);

CREATE TABLE artifacts (
    artifact_id TEXT PRIMARY KEY,
    workspace_id TEXT NOT NULL REFERENCES workspaces(workspace_id) ON DELETE CASCADE,
    thread_id TEXT REFERENCES workspace_threads(thread_id) ON DELETE SET NULL,
    task_id TEXT REFERENCES tasks(task_id) ON DELETE SET NULL,
    artifact_kind TEXT NOT NULL,
    source_hash TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    schema_version INTEGER NOT NULL REFERENCES store_schema_version(version),
    payload_json TEXT NOT NULL
);

CREATE INDEX idx_artifacts_workspace_kind ON artifacts(workspace_id, artifact_kind);
CREATE INDEX idx_artifacts_source_hash ON artifacts(source_hash);

CREATE TABLE checkpoints (
    checkpoint_id TEXT PRIMARY KEY,
    workspace_id TEXT NOT NULL REFERENCES workspaces(workspace_id) ON DELETE CASCADE,
    checkpoint_kind TEXT NOT NULL,
    created_at TEXT NOT NULL,
    db_event_position INTEGER NOT NULL,
    schema_version INTEGER NOT NULL REFERENCES store_schema_version(version),
    manifest_json TEXT NOT NULL
);

CREATE INDEX idx_checkpoints_workspace_created ON checkpoints(workspace_id, created_at);

CREATE TABLE review_packets (
    review_packet_id TEXT PRIMARY KEY,
    workspace_id TEXT NOT NULL REFERENCES workspaces(workspace_id) ON DELETE CASCADE,
    thread_id TEXT REFERENCES workspace_threads(thread_id) ON DELETE SET NULL,
    base_checkpoint_id TEXT REFERENCES checkpoints(checkpoint_id) ON DELETE SET NULL,
    source_kind TEXT NOT NULL,
    status TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    schema_version INTEGER NOT NULL REFERENCES store_schema_version(version),
    payload_json TEXT NOT NULL
);

CREATE INDEX idx_review_packets_workspace_status ON review_packets(workspace_id, status);
CREATE INDEX idx_review_packets_thread ON review_packets(thread_id, updated_at);

CREATE TABLE approvals (
    approval_id TEXT PRIMARY KEY,
    review_packet_id TEXT NOT NULL REFERENCES review_packets(review_packet_id) ON DELETE CASCADE,
    workspace_id TEXT NOT NULL REFERENCES workspaces(workspace_id) ON DELETE CASCADE,
    actor_ref TEXT NOT NULL,
    approval_kind TEXT NOT NULL,
    decision TEXT NOT NULL,
    created_at TEXT NOT NULL,
    schema_version INTEGER NOT NULL REFERENCES store_schema_version(version),
    payload_json TEXT NOT NULL
);

CREATE INDEX idx_approvals_packet ON approvals(review_packet_id, created_at);

CREATE TABLE checks (
    check_id TEXT PRIMARY KEY,
    review_packet_id TEXT REFERENCES review_packets(review_packet_id) ON DELETE CASCADE,
    workspace_id TEXT NOT NULL REFERENCES workspaces(workspace_id) ON DELETE CASCADE,
    check_kind TEXT NOT NULL,
    status TEXT NOT NULL,
    created_at TEXT NOT NULL,
    completed_at TEXT,
    schema_version INTEGER NOT NULL REFERENCES store_schema_version(version),
    payload_json TEXT NOT NULL
);

CREATE INDEX idx_checks_packet_status ON checks(review_packet_id, status);
CREATE INDEX idx_checks_workspace_kind ON checks(workspace_id, check_kind);

CREATE TABLE conflict_cards (
    conflict_card_id TEXT PRIMARY KEY,
    review_packet_id TEXT NOT NULL REFERENCES review_packets(review_packet_id) ON DELETE CASCADE,
    workspace_id TEXT NOT NULL REFERENCES workspaces(workspace_id) ON DELETE CASCADE,
    conflict_class TEXT NOT NULL,
    resolution_state TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    schema_version INTEGER NOT NULL REFERENCES store_schema_version(version),
    payload_json TEXT NOT NULL
);

CREATE INDEX idx_conflict_cards_packet_state ON conflict_cards(review_packet_id, resolution_state);

CREATE TABLE audit_events (
    event_seq INTEGER PRIMARY KEY AUTOINCREMENT,
    audit_event_id TEXT NOT NULL UNIQUE,
    workspace_id TEXT REFERENCES workspaces(workspace_id) ON DELETE SET NULL,
    event_type TEXT NOT NULL,
    actor_ref TEXT,
    scope_ref TEXT,
    prior_hash TEXT,
    event_hash TEXT NOT NULL,
    created_at TEXT NOT NULL,
    schema_version INTEGER NOT NULL REFERENCES store_schema_version(version),
    payload_json TEXT NOT NULL
);

CREATE INDEX idx_audit_events_workspace_seq ON audit_events(workspace_id, event_seq);
CREATE INDEX idx_audit_events_type_created ON audit_events(event_type, created_at);

CREATE TABLE tavrins (
    tavrin_id TEXT PRIMARY KEY,
    workspace_id TEXT REFERENCES workspaces(workspace_id) ON DELETE CASCADE,
    version_ref TEXT NOT NULL,
    lifecycle_state TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    schema_version INTEGER NOT NULL REFERENCES store_schema_version(version),
    payload_json TEXT NOT NULL,
    UNIQUE (tavrin_id, version_ref)
);

CREATE INDEX idx_tavrins_workspace_state ON tavrins(workspace_id, lifecycle_state);

CREATE TABLE tavrin_runs (
    tavrin_run_id TEXT PRIMARY KEY,
    tavrin_id TEXT NOT NULL,
    tavrin_version_ref TEXT NOT NULL,
    workspace_id TEXT NOT NULL REFERENCES workspaces(workspace_id) ON DELETE CASCADE,
    thread_id TEXT REFERENCES workspace_threads(thread_id) ON DELETE SET NULL,
    run_state TEXT NOT NULL,
    started_at TEXT NOT NULL,
    ended_at TEXT,
    schema_version INTEGER NOT NULL REFERENCES store_schema_version(version),
    payload_json TEXT NOT NULL,
    FOREIGN KEY (tavrin_id, tavrin_version_ref) REFERENCES tavrins(tavrin_id, version_ref)
);

CREATE INDEX idx_tavrin_runs_workspace_state ON tavrin_runs(workspace_id, run_state);

CREATE TABLE teammate_devices (
    device_id TEXT PRIMARY KEY,
    workspace_id TEXT NOT NULL REFERENCES workspaces(workspace_id) ON DELETE CASCADE,
    principal_ref TEXT NOT NULL,
    trust_status TEXT NOT NULL,
    public_key_ref TEXT NOT NULL,
    last_seen_at TEXT,
    revoked_at TEXT,
    schema_version INTEGER NOT NULL REFERENCES store_schema_version(version),
    payload_json TEXT NOT NULL
);

CREATE INDEX idx_teammate_devices_workspace_trust ON teammate_devices(workspace_id, trust_status);

CREATE TABLE shared_workspace_channels (
    channel_id TEXT PRIMARY KEY,
    workspace_id TEXT NOT NULL REFERENCES workspaces(workspace_id) ON DELETE CASCADE,
    channel_state TEXT NOT NULL,
    current_cursor TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    schema_version INTEGER NOT NULL REFERENCES store_schema_version(version),
    payload_json TEXT NOT NULL
);

CREATE INDEX idx_shared_workspace_channels_workspace ON shared_workspace_channels(workspace_id, channel_state);

CREATE TABLE tabular_grids (
    grid_id TEXT PRIMARY KEY,
    workspace_id TEXT NOT NULL REFERENCES workspaces(workspace_id) ON DELETE CASCADE,
    review_packet_id TEXT REFERENCES review_packets(review_packet_id) ON DELETE SET NULL,
    title TEXT NOT NULL,
    source_hash TEXT NOT NULL,
    gate_state TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    schema_version INTEGER NOT NULL REFERENCES store_schema_version(version),
    payload_json TEXT NOT NULL
);

CREATE INDEX idx_tabular_grids_workspace ON tabular_grids(workspace_id, updated_at);
CREATE INDEX idx_tabular_grids_source_hash ON tabular_grids(source_hash);

CREATE TABLE grid_columns (
    column_id TEXT PRIMARY KEY,
    grid_id TEXT NOT NULL REFERENCES tabular_grids(grid_id) ON DELETE CASCADE,
    workspace_id TEXT NOT NULL REFERENCES workspaces(workspace_id) ON DELETE CASCADE,
    column_key TEXT NOT NULL,
    answer_type TEXT NOT NULL,
    criticality TEXT NOT NULL,
    extraction_step_ref TEXT,
    position INTEGER NOT NULL,
    schema_version INTEGER NOT NULL REFERENCES store_schema_version(version),
    payload_json TEXT NOT NULL,
    UNIQUE (grid_id, column_key),
    UNIQUE (grid_id, position)
);

CREATE INDEX idx_grid_columns_grid ON grid_columns(grid_id, position);

CREATE TABLE grid_rows (
    row_id TEXT PRIMARY KEY,
    grid_id TEXT NOT NULL REFERENCES tabular_grids(grid_id) ON DELETE CASCADE,
    workspace_id TEXT NOT NULL REFERENCES workspaces(workspace_id) ON DELETE CASCADE,
    source_ref TEXT NOT NULL,
    source_hash TEXT NOT NULL,
    position INTEGER NOT NULL,
    schema_version INTEGER NOT NULL REFERENCES store_schema_version(version),
    payload_json TEXT NOT NULL,
    UNIQUE (grid_id, source_ref),
    UNIQUE (grid_id, position)
);

CREATE INDEX idx_grid_rows_grid ON grid_rows(grid_id, position);
CREATE INDEX idx_grid_rows_source_hash ON grid_rows(source_hash);

CREATE TABLE column_runs (
    column_run_id TEXT PRIMARY KEY,
    grid_id TEXT NOT NULL REFERENCES tabular_grids(grid_id) ON DELETE CASCADE,
    column_id TEXT NOT NULL REFERENCES grid_columns(column_id) ON DELETE CASCADE,
    workspace_id TEXT NOT NULL REFERENCES workspaces(workspace_id) ON DELETE CASCADE,
    run_state TEXT NOT NULL,
    source_hash TEXT NOT NULL,
    started_at TEXT NOT NULL,
    ended_at TEXT,
    schema_version INTEGER NOT NULL REFERENCES store_schema_version(version),
    payload_json TEXT NOT NULL
);

CREATE INDEX idx_column_runs_grid_state ON column_runs(grid_id, run_state);
CREATE INDEX idx_column_runs_column_source ON column_runs(column_id, source_hash);

CREATE TABLE grid_cells (
    cell_id TEXT PRIMARY KEY,
    grid_id TEXT NOT NULL REFERENCES tabular_grids(grid_id) ON DELETE CASCADE,
    row_id TEXT NOT NULL REFERENCES grid_rows(row_id) ON DELETE CASCADE,
    column_id TEXT NOT NULL REFERENCES grid_columns(column_id) ON DELETE CASCADE,
    workspace_id TEXT NOT NULL REFERENCES workspaces(workspace_id) ON DELETE CASCADE,
    column_run_id TEXT REFERENCES column_runs(column_run_id) ON DELETE SET NULL,
    run_state TEXT NOT NULL,
    gate_status TEXT NOT NULL,
    source_hash TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    schema_version INTEGER NOT NULL REFERENCES store_schema_version(version),
    payload_json TEXT NOT NULL,
    UNIQUE (row_id, column_id)
);

CREATE INDEX idx_grid_cells_grid_gate ON grid_cells(grid_id, gate_status);
CREATE INDEX idx_grid_cells_run_state ON grid_cells(column_run_id, run_state);
CREATE INDEX idx_grid_cells_source_hash ON grid_cells(source_hash);
