import { useEffect, useRef } from 'react';
import { EFFORT_LEVELS, MODELS, modelById } from '../logic/composer';
import { LOCAL_MODELS, POLICIES, visibleSections } from '../logic/settings';
import type { ChatSettings } from '../logic/storage';
import { usePage, usePageState } from '../page/context';
import { Pill } from './Pill';
import { SCROLLS_WITH_ITS_CONTROLS, useScrollStop } from './scrollStops';
import { Icon } from './Icon';
import type { IconName } from './Icon';
import { Harnesses } from './Harnesses';
import { Facts, Row, Switch } from './SettingsRow';
import { shownKey } from '../logic/platform';

function General() {
  const { settings } = usePage();
  const state = usePageState('chatSettings');
  const c = state.chatSettings;
  const set = settings.change;
  const model = modelById(c.defaultModelId);
  const switches: [string, string, boolean, (on: boolean) => Partial<ChatSettings>][] = [
    ['Completion notice', 'Notify when the agent finishes work in this workspace.', c.desktopNotifications, (v) => ({ desktopNotifications: v })],
    ['Long inputs as attachments', 'Attach pasted text over 5,000 characters instead of sending it inline.', c.autoConvertLongText, (v) => ({ autoConvertLongText: v })],
    ['Always show context usage', 'Show context usage before the warning threshold is reached.', c.alwaysShowContextUsage, (v) => ({ alwaysShowContextUsage: v })],
    ['Keep device awake while agents run', 'Prevent sleep while active work is running; stops below low battery.', c.caffeinateAgents, (v) => ({ caffeinateAgents: v })],
    ['Collapse tool details by default', 'Keep tool rows compact until expanded.', !c.dontCollapseToolCalls, (v) => ({ dontCollapseToolCalls: !v })],
    [
      'Developer Mode',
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
          <option value="cmd-enter">{shownKey('Mod+Enter')}</option>
        </select>
      </Row>
      <Row title="Default model" detail="Change in Models">
        <span>{model ? `${model.label} · ${model.provider}` : 'Auto'}</span>
      </Row>
      {switches.map(([title, detail, on, change]) => (
        <Row labels key={title} title={title} detail={detail}>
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
  const { settings } = usePage();
  const state = usePageState('chatSettings');
  const c = state.chatSettings;
  const set = settings.change;
  return (
    <>
      <h2>Models — all available</h2>
      <Row title="Default model" detail="Model for new chats">
        <ModelSelects label="Default" model={c.defaultModelId} effort={c.defaultModelEffort} onModel={(v) => set({ defaultModelId: v })} onEffort={(v) => set({ defaultModelEffort: v })} />
      </Row>
      <Row title="Review model" detail="Model for code reviews">
        <ModelSelects label="Review" model={c.reviewModelId} effort={c.reviewModelEffort} onModel={(v) => set({ reviewModelId: v })} onEffort={(v) => set({ reviewModelEffort: v })} />
      </Row>
      <Row labels title="Default to plan mode" detail="Start new chats in plan mode">
        <Switch label="Default to plan mode" checked={c.defaultToPlanMode} onChange={(v) => set(v ? { defaultToPlanMode: true, defaultToFastMode: false } : { defaultToPlanMode: false })} />
      </Row>
      <Row labels title="Default to fast mode" detail="Start new chats in fast mode">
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

function Privacy() {
  const { settings } = usePage();
  const state = usePageState('chatSettings');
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
      <Row labels title="Long inputs as attachments" detail="Keep long pasted text in the local attachment path.">
        <Switch label="Long inputs as attachments" checked={c.autoConvertLongText} onChange={(v) => settings.change({ autoConvertLongText: v })} />
      </Row>
      <Row labels title="Restart automatically after updates" detail="Restart only after a downloaded update is ready and the app is idle.">
        <Switch label="Restart automatically after updates" checked={c.restartOnUpdate} onChange={(v) => settings.change({ restartOnUpdate: v })} />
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
      <Facts rows={rows} />
    </>
  );
}

/** Its buttons only write the action log, whose line outlives visits to the section. */
function DeveloperMode() {
  const { settings } = usePage();
  const state = usePageState('developerLog');
  const buttons = (list: [string, string | null][]) =>
    list.map(([label, line]) => (
      <button key={label} type="button" disabled={line === null} onClick={() => line !== null && settings.logDeveloperAction(line)}>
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
      <p className="mono" data-testid="developer-log">{state.developerLog}</p>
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

const ICONS: Record<string, IconName> = {
  General: 'gear',
  Models: 'models',
  Harnesses: 'harness',
  Privacy: 'privacy',
  Connectors: 'connectors',
  Policies: 'policies',
  DeveloperMode: 'developer',
};

export function SettingsView() {
  const { frame } = usePage();
  const state = usePageState('chatSettings', 'settingsSection');
  const dev = state.chatSettings.developerModeEnabled;
  const section = state.settingsSection === 'DeveloperMode' && !dev ? 'General' : state.settingsSection;
  const sectionLabel = visibleSections(dev).find((s) => s.id === section)?.label ?? section;
  const panel = useScrollStop<HTMLDivElement>();
  // What opened Settings (the rail, a menu in it) is gone with the rail; the
  // focus, fallen to the page's body, goes to the heading, as Back returns it.
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    const active = document.activeElement;
    if (active === null || active === document.body) heading.current?.focus({ preventScroll: true });
  }, []);
  useEffect(() => {
    if (section !== state.settingsSection) frame.openSettings(section);
  }, [section, state.settingsSection, frame]);
  return (
    <section className="settings" data-testid="settings">
      <header className="topbar settings-top">
        <button type="button" onClick={frame.closeSettings}>
          ← Back
        </button>
        <h1 tabIndex={-1} ref={heading}>
          Settings
        </h1>
        <span className="pill">● local-first</span>
      </header>
      <div className="settings-body" {...SCROLLS_WITH_ITS_CONTROLS}>
        <nav className="settings-nav" aria-label="Settings sections">
          {visibleSections(dev).map((s) => (
            <button key={s.id} type="button" aria-current={s.id === section ? 'page' : undefined} onClick={() => frame.openSettings(s.id)}>
              <Icon name={ICONS[s.id] ?? 'gear'} />
              <span>{s.label}</span>
            </button>
          ))}
        </nav>
        <div className="settings-panel" role="region" aria-label={sectionLabel} ref={panel}>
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
