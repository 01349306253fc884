import { useCallback, useEffect, useRef, useState } from 'react';
import type { ReactNode } from 'react';
import * as api from '../api';
import type { HarnessAuthActionDto, HarnessAuthStatusResp } from '../api';
import { invoke } from '../bridge';
import { EFFORT_LEVELS, MODELS, modelById } from '../logic/composer';
import { errorText } from '../logic/errorText';
import {
  HARNESSES,
  KEY_CLAUDE_CHROME,
  KEY_CLAUDE_EXECUTABLE,
  LOCAL_MODELS,
  POLICIES,
  authModeFor,
  authModeKey,
  connectionRows,
  displaySettingsPath,
  harnessById,
  loginEnabled,
  statusChip,
  statusNote,
  visibleSections,
} from '../logic/settings';
import type { AuthMode } from '../logic/settings';
import { readStored, writeStored } from '../logic/storage';
import type { ChatSettings } from '../logic/storage';
import { usePage } from '../page/context';
import { Pill } from './common';

const LOGIN_REPROBE_MS = 2500;

function Row({ title, detail, children }: { title: string; detail?: string; children?: ReactNode }) {
  return (
    <div className="settings-row">
      <div>
        <strong>{title}</strong>
        {detail && <p className="muted">{detail}</p>}
      </div>
      <div className="row">{children}</div>
    </div>
  );
}

function Switch({ label, checked, onChange, readOnly }: { label: string; checked: boolean; onChange?: (on: boolean) => void; readOnly?: boolean }) {
  return (
    <input
      type="checkbox"
      role="switch"
      aria-label={label}
      checked={checked}
      disabled={readOnly}
      readOnly={readOnly}
      onChange={(e) => onChange?.(e.target.checked)}
    />
  );
}

function General() {
  const { state, actions } = usePage();
  const c = state.chatSettings;
  const set = actions.setChatSettings;
  const model = modelById(c.defaultModelId);
  const switches: [string, string, boolean, (on: boolean) => Partial<ChatSettings>][] = [
    ['Completion notice', 'Notify when the agent finishes work in this workspace.', c.desktopNotifications, (v) => ({ desktopNotifications: v })],
    ['Long inputs as attachments', 'Attach pasted text over 5,000 characters instead of sending it inline.', c.autoConvertLongText, (v) => ({ autoConvertLongText: v })],
    ['Always show context usage', 'Show context usage before the warning threshold is reached.', c.alwaysShowContextUsage, (v) => ({ alwaysShowContextUsage: v })],
    ['Keep device awake while agents run', 'Prevent sleep while active work is running; stops below low battery.', c.caffeinateAgents, (v) => ({ caffeinateAgents: v })],
    ['Collapse tool details by default', 'Keep tool rows compact until expanded.', !c.dontCollapseToolCalls, (v) => ({ dontCollapseToolCalls: !v })],
    [
      'Entwicklermodus',
      c.developerModeEnabled
        ? 'On · advanced tools are visible in the dedicated Developer Mode section.'
        : 'Off · advanced tools stay hidden unless you explicitly enable them.',
      c.developerModeEnabled,
      (v) => ({ developerModeEnabled: v }),
    ],
  ];
  return (
    <>
      <h2>General</h2>
      <Row title="Send messages with" detail="Choose which key combination sends a task. Shift Enter still adds a new line.">
        <select
          aria-label="Send messages with"
          value={c.sendMessagesWith}
          onChange={(e) => set({ sendMessagesWith: e.target.value === 'cmd-enter' ? 'cmd-enter' : 'enter' })}
        >
          <option value="enter">Enter</option>
          <option value="cmd-enter">⌘ Enter</option>
        </select>
      </Row>
      <Row title="Default model" detail="Change in Models">
        <span>{model ? `${model.label} · ${model.provider}` : 'Auto'}</span>
      </Row>
      {switches.map(([title, detail, on, change]) => (
        <Row key={title} title={title} detail={detail}>
          <Switch label={title} checked={on} onChange={(v) => set(change(v))} />
        </Row>
      ))}
    </>
  );
}

function ModelSelects({ model, effort, onModel, onEffort, label }: { model: string; effort: string; onModel: (id: string) => void; onEffort: (id: string) => void; label: string }) {
  return (
    <>
      <select aria-label={`${label} model`} value={model} onChange={(e) => onModel(e.target.value)}>
        {MODELS.map((m) => (
          <option key={m.id} value={m.id} disabled={!m.enabled}>
            {m.enabled ? m.label : `${m.label} (soon)`}
          </option>
        ))}
      </select>
      <select aria-label={`${label} thinking`} value={effort} onChange={(e) => onEffort(e.target.value)}>
        {EFFORT_LEVELS.map((l) => (
          <option key={l.id} value={l.id}>{`Thinking ${l.label.toLowerCase()}`}</option>
        ))}
      </select>
    </>
  );
}

function Models() {
  const { state, actions } = usePage();
  const c = state.chatSettings;
  const set = actions.setChatSettings;
  return (
    <>
      <h2>Models — all available</h2>
      <Row title="Default model" detail="Model for new chats">
        <ModelSelects label="Default" model={c.defaultModelId} effort={c.defaultModelEffort} onModel={(v) => set({ defaultModelId: v })} onEffort={(v) => set({ defaultModelEffort: v })} />
      </Row>
      <Row title="Review model" detail="Model for code reviews">
        <ModelSelects label="Review" model={c.reviewModelId} effort={c.reviewModelEffort} onModel={(v) => set({ reviewModelId: v })} onEffort={(v) => set({ reviewModelEffort: v })} />
      </Row>
      <Row title="Default to plan mode" detail="Start new chats in plan mode">
        <Switch label="Default to plan mode" checked={c.defaultToPlanMode} onChange={(v) => set(v ? { defaultToPlanMode: true, defaultToFastMode: false } : { defaultToPlanMode: false })} />
      </Row>
      <Row title="Default to fast mode" detail="Start new chats in fast mode">
        <Switch label="Default to fast mode" checked={c.defaultToFastMode} onChange={(v) => set(v ? { defaultToFastMode: true, defaultToPlanMode: false } : { defaultToFastMode: false })} />
      </Row>
      <h3>Model catalogue</h3>
      {[...MODELS, ...LOCAL_MODELS].map((m) => (
        <Row key={m.label} title={m.label} detail={`${m.provider} · ${m.detail}`}>
          <Switch label={`${m.label} availability`} checked readOnly />
        </Row>
      ))}
    </>
  );
}

function Harnesses() {
  const { state, actions } = usePage();
  const [harnessId, setHarnessId] = useState('claude-code');
  const [mode, setMode] = useState<AuthMode>(() => authModeFor('claude-code', readStored(authModeKey('claude-code'))));
  const [status, setStatus] = useState<HarnessAuthStatusResp | null>(null);
  const [checking, setChecking] = useState(false);
  const [error, setError] = useState('');
  const [path, setPath] = useState(() => readStored(KEY_CLAUDE_EXECUTABLE) ?? '');
  const [chrome, setChrome] = useState(() => readStored(KEY_CLAUDE_CHROME) === 'true');
  const probeKey = useRef('');
  const harness = harnessById(harnessId);
  const claude = harnessId === 'claude-code';
  const view = { harnessId, status, checking, error };

  const call = useCallback(
    (action: HarnessAuthActionDto, key: string | null) => {
      setChecking(true);
      setError('');
      const trimmed = path.trim();
      return api
        .harnessAuthStatus({ harnessId, action, executablePath: harnessId === 'claude-code' && trimmed !== '' ? trimmed : null })
        .then((r) => {
          // An automatic probe's answer is dropped once the tab or the path has moved on.
          if (key !== null && key !== probeKey.current) return false;
          if (r.status === 'ok') setStatus(r.data);
          else setError(errorText(r.error));
          return r.status === 'ok';
        })
        .catch((e: unknown) => {
          if (key === null || key === probeKey.current) setError(errorText(e));
          return false;
        })
        .finally(() => {
          if (key === null || key === probeKey.current) setChecking(false);
        });
    },
    [harnessId, path],
  );

  useEffect(() => {
    const key = `${harnessId}\n${path}`;
    probeKey.current = key;
    void call('probe', key);
  }, [harnessId, path, call]);

  const chooseTab = (id: string) => {
    setHarnessId(id);
    setMode(authModeFor(id, readStored(authModeKey(id))));
  };
  const chooseMode = (m: AuthMode) => {
    setMode(m);
    writeStored(authModeKey(harnessId), m);
  };
  const storePath = (p: string) => {
    setPath(p);
    writeStored(KEY_CLAUDE_EXECUTABLE, p);
  };
  const pickExecutable = async () => {
    try {
      const chosen = await invoke<string | string[] | null>('plugin:dialog|open', {
        options: { title: 'Choose executable', directory: false, multiple: false },
      });
      const picked = Array.isArray(chosen) ? chosen[0] : chosen;
      if (picked) storePath(picked);
    } catch (e) {
      setError(errorText(e));
    }
  };
  const login = () => {
    void call('login', null).then((ok) => {
      if (ok) window.setTimeout(() => void call('probe', probeKey.current), LOGIN_REPROBE_MS);
    });
  };
  const openSettings = () => {
    api
      .harnessOpenClaudeSettings()
      .then((r) => {
        if (r.status === 'error') setError(errorText(r.error));
      })
      .catch((e: unknown) => setError(errorText(e)));
  };
  const chip = statusChip(view);
  const policyAllowed = harness.enabled || harness.id === 'local';
  const anyActive = state.runs.some((r) => r.active);

  return (
    <>
      <h2>Harnesses</h2>
      <p className="muted">Choose a harness and a model independently for each thread. Policies can block harnesses or retention classes.</p>
      <Row
        title="Live runtime"
        detail={
          state.liveRuntime
            ? 'On · runs go to Claude Code, which edits files in the workspace without asking.'
            : 'Off · runs use the offline harness and reply with practice answers.'
        }
      >
        <Switch label="Live runtime" checked={state.liveRuntime === true} onChange={actions.setLiveRuntime} />
      </Row>
      <div className="tabs" role="tablist" aria-label="Harnesses">
        {HARNESSES.map((h) => (
          <button key={h.id} type="button" role="tab" aria-selected={h.id === harnessId} onClick={() => chooseTab(h.id)}>
            {h.label}
            {h.badge && <span className="badge">{h.badge}</span>}
          </button>
        ))}
      </div>
      <h3>Authentication</h3>
      <div className="row auth-cards">
        {(
          [
            ['cli', 'CLI'],
            ['apiKey', 'API key'],
            ['local', 'Local'],
          ] as const
        ).map(([id, label]) => (
          <button key={id} type="button" className="card" aria-pressed={mode === id} disabled={id === 'local' && harnessId !== 'local'} onClick={() => chooseMode(id)}>
            {label} {mode === id && <span aria-hidden="true">✓</span>}
          </button>
        ))}
      </div>
      <div className="row status-line" data-testid="harness-status">
        <Pill tone={chip.tone}>{chip.text}</Pill>
        <span className="muted">{statusNote(view)}</span>
        <button type="button" disabled={!claude || checking} onClick={() => void call('probe', null)}>
          ↻ Refresh
        </button>
      </div>
      <dl className="facts">
        {connectionRows(view).map(([k, v]) => (
          <div key={k} className="fact">
            <dt>{k}</dt>
            <dd>{v}</dd>
          </div>
        ))}
      </dl>
      <button type="button" disabled={!loginEnabled(view, mode)} onClick={login}>
        {checking ? '▶ Checking' : '▶ Run claude /login'}
      </button>
      <Row
        title="Executable path"
        detail={claude ? 'Bundled by default; override locally when needed.' : 'No local executable override is available for this harness yet.'}
      >
        {claude ? <span className="mono">{path.trim() || 'Bundled'}</span> : <button type="button" disabled>Unavailable</button>}
      </Row>
      <Row title="Policy status" detail={policyAllowed ? 'Allowed for this workspace.' : 'Visible for planning, blocked for this offline build.'}>
        <Pill tone={policyAllowed ? 'done' : 'blocked'}>{policyAllowed ? 'Allowed' : 'Unavailable in offline build'}</Pill>
      </Row>
      <Row title="Harness option" detail={claude ? 'Chrome control is a local opt-in.' : 'Harness-specific options land with the controller.'}>
        {claude ? <span>{chrome ? 'Chrome control on' : 'Chrome control off'}</span> : <button type="button" disabled>Configure</button>}
      </Row>
      {claude && (
        <div className="settings-block">
          <Row title="Use Claude Code with Chrome" detail="Allow Claude Code to control your Chrome browser through the installed local extension.">
            <Switch
              label="Use Claude Code with Chrome"
              checked={chrome}
              onChange={(on) => {
                setChrome(on);
                writeStored(KEY_CLAUDE_CHROME, on ? 'true' : 'false');
              }}
            />
          </Row>
          <Row title="Claude Code executable path" detail="Override the bundled Claude Code executable with a custom one. Leave empty to use the bundled version.">
            <input type="text" aria-label="Claude Code executable path" placeholder="/opt/homebrew/bin/claude" value={path} onChange={(e) => storePath(e.target.value)} />
            <button type="button" aria-label="Choose Claude Code executable" title="Choose executable" onClick={() => void pickExecutable()}>
              …
            </button>
            <button type="button" onClick={() => storePath('')}>
              Use system Claude Code
            </button>
          </Row>
          <Row title="Claude settings" detail={displaySettingsPath(status?.settingsPath)}>
            <button type="button" disabled={!status?.settingsExists || anyActive} onClick={openSettings}>
              Open
            </button>
            <button type="button" disabled aria-label="More">
              ⌄
            </button>
          </Row>
        </div>
      )}
    </>
  );
}

function Privacy() {
  const { state, actions } = usePage();
  const c = state.chatSettings;
  return (
    <>
      <h2>Privacy</h2>
      <Row title="Local-first workspace data" detail="Workspace state, attachments, and preview diagnostics stay on this device by default.">
        <Pill tone="done">Active</Pill>
      </Row>
      <Row title="Default retention floor" detail="Agent runs prefer zero-retention or local-only routes unless a stricter policy applies.">
        <Pill>Zero-retention</Pill>
      </Row>
      <Row title="Long inputs as attachments" detail="Keep long pasted text in the local attachment path.">
        <Switch label="Long inputs as attachments" checked={c.autoConvertLongText} onChange={(v) => actions.setChatSettings({ autoConvertLongText: v })} />
      </Row>
      <Row title="Restart automatically after updates" detail="Restart only after a downloaded update is ready and the app is idle.">
        <Switch label="Restart automatically after updates" checked={c.restartOnUpdate} onChange={(v) => actions.setChatSettings({ restartOnUpdate: v })} />
      </Row>
      <Row title="Diagnostics export" detail="Support bundles are local previews until you explicitly choose to share them.">
        <button type="button" disabled>
          Unavailable
        </button>
      </Row>
    </>
  );
}

function Connectors() {
  const offline = 'Connector setup is not available in this offline build.';
  const rows: [string, string, string][] = [
    ['Local folders', 'Browse and attach files from this device through existing workspace controls.', 'Available'],
    ['Calendar', offline, 'Unavailable'],
    ['Mail', offline, 'Unavailable'],
    ['Managed tools', 'Tool allowlists are read from local policy previews in this slice.', 'Preview'],
  ];
  return (
    <>
      <h2>Connectors &amp; Tools</h2>
      {rows.map(([title, detail, chip]) => (
        <Row key={title} title={title} detail={detail}>
          <Pill>{chip}</Pill>
        </Row>
      ))}
    </>
  );
}

function Policies() {
  return (
    <>
      <h2>Policies</h2>
      <p className="muted">
        Compliance toggles are pack-contributed catalog entries. This offline surface previews the organization-managed state without changing live enforcement.
      </p>
      <Row title="Compliance catalog" detail="Advisory by default. Enterprise admins can promote advisory signals into enforced gates outside this offline slice.">
        <Pill>Preview</Pill>
      </Row>
      {POLICIES.map((p) => (
        <Row key={p.id} title={p.title} detail={p.detail}>
          <span className="badge">Managed</span>
          <Switch label={`${p.title} policy preview`} checked readOnly />
        </Row>
      ))}
    </>
  );
}

function Table({ title, rows }: { title: string; rows: [string, string][] }) {
  return (
    <>
      <h3>{title}</h3>
      <dl className="facts">
        {rows.map(([k, v]) => (
          <div key={k} className="fact">
            <dt>{k}</dt>
            <dd>{v}</dd>
          </div>
        ))}
      </dl>
    </>
  );
}

// The Developer Mode log keeps its line while the page lives, across visits to the section.
let developerLog = 'No Developer Mode action yet';

function DeveloperMode() {
  const [log, setLog] = useState(developerLog);
  const act = (line: string) => {
    developerLog = line;
    setLog(line);
  };
  const buttons = (list: [string, string | null][]) =>
    list.map(([label, line]) => (
      <button key={label} type="button" disabled={line === null} onClick={() => line !== null && act(line)}>
        {label}
      </button>
    ));
  return (
    <>
      <h2>Developer Mode</h2>
      <p className="muted">
        Advanced local tooling is visible for this workspace. The diff/PR review is the Review Packet; protected main is never directly pushed or merged.
      </p>
      <div className="notice notice-warning" role="note">
        <strong>Review gate remains active</strong>
        <p>
          Developer Mode reveals the branch, worktree, oplog, raw diff, and draft PR layer. It does not create a consent-free path or silently mutate canonical workspace state.
        </p>
      </div>
      <Table
        title="Read-only reveal"
        rows={[
          ['Lane & branch', 'lane/task-fristen-cockpit · base origin/pp-10-inspector'],
          ['Worktree', '~/Tavrins/worktrees/task-fristen-cockpit'],
          ['Save-point / oplog', 'sp_2026_07_04_1609 · oplog 18 entries'],
          ['Raw diff / patch set', '3 files · 7 hunks · review packet rp_t2_latest'],
          ['Draft PR', 'not opened · target pp-10-inspector'],
        ]}
      />
      <Table
        title="Support diagnostics"
        rows={[
          ['RunState', 'done · collect_closeout available'],
          ['Harness', 'claude-code · zero-retention policy'],
          ['Sidecar', 'local signed helper · healthy'],
          ['Support bundle', 'standard or compliance-redacted metadata'],
        ]}
      />
      <Row title="Governed write loop" detail="Actions update local review state in this offline build; remote mutation is not performed here.">
        {buttons([
          ['Commit', 'Commit queued for Review Packet diff'],
          ['Push branch', 'Push branch requires PR review'],
          ['Open draft PR', 'Draft PR opens the Review Packet face'],
          ['View diff', 'Raw diff preview opened read-only'],
          ['View log', 'Log preview opened read-only'],
          ['Copy path', 'Worktree path copied locally'],
          ['Copy command', 'Command copied locally'],
          ['Push main blocked', null],
        ])}
      </Row>
      <p className="mono" data-testid="developer-log">{log}</p>
      <Table
        title="Guardrails"
        rows={[
          ['Protected main', 'direct push and merge blocked'],
          ['Canonical state', 'no silent mutation; diff/PR review is the Review Packet'],
          ['Rewrite actions', 'force-push and hard reset unavailable in MVP'],
          ['Harness tools', 'tool calls still route through the consent surface'],
        ]}
      />
      <Row title="Diagnostic bundles" detail="Standard bundle · compliance-redacted bundle · reproduction prompt.">
        {buttons([
          ['Export standard', 'Standard diagnostic bundle prepared locally'],
          ['Export redacted', 'Compliance-redacted bundle prepared locally'],
          ['Copy reproduction prompt', 'Metadata-only reproduction prompt copied'],
        ])}
      </Row>
    </>
  );
}

const ICONS: Record<string, string> = {
  General: '⚙',
  Models: '◇',
  Harnesses: '⛭',
  Privacy: '◔',
  Connectors: '⇄',
  Policies: '§',
  DeveloperMode: '⌥',
};

export function SettingsView() {
  const { state, actions } = usePage();
  const dev = state.chatSettings.developerModeEnabled;
  const section = state.settingsSection === 'DeveloperMode' && !dev ? 'General' : state.settingsSection;
  useEffect(() => {
    if (section !== state.settingsSection) actions.openSettings(section);
  }, [section, state.settingsSection, actions]);
  return (
    <section className="settings" data-testid="settings">
      <header className="topbar">
        <button type="button" onClick={actions.closeSettings}>
          ← Back
        </button>
        <h1>Settings</h1>
        <span className="pill">● local-first</span>
      </header>
      <div className="settings-body">
        <nav className="settings-nav" aria-label="Settings sections">
          {visibleSections(dev).map((s) => (
            <button key={s.id} type="button" aria-current={s.id === section ? 'page' : undefined} onClick={() => actions.openSettings(s.id)}>
              <span aria-hidden="true">{ICONS[s.id]}</span> {s.label}
            </button>
          ))}
        </nav>
        <div className="settings-panel">
          {section === 'General' && <General />}
          {section === 'Models' && <Models />}
          {section === 'Harnesses' && <Harnesses />}
          {section === 'Privacy' && <Privacy />}
          {section === 'Connectors' && <Connectors />}
          {section === 'Policies' && <Policies />}
          {section === 'DeveloperMode' && <DeveloperMode />}
        </div>
      </div>
    </section>
  );
}
