import { useState } from 'react';
import { HARNESS_ID } from '../logic/composer';
import {
  HARNESSES,
  authModeFor,
  connectionRows,
  displaySettingsPath,
  harnessById,
  loginEnabled,
  statusChip,
  statusNote,
} from '../logic/settings';
import type { AuthMode, Harness } from '../logic/settings';
import { usePage, usePageState } from '../page/context';
import { useHarnessAuth } from '../page/useHarnessAuth';
import type { HarnessAuth } from '../page/useHarnessAuth';
import { Pill } from './Pill';
import { Icon } from './Icon';
import { Facts, Row, Switch } from './SettingsRow';

const AUTH_CARDS: readonly [AuthMode, string][] = [
  ['cli', 'CLI'],
  ['apiKey', 'API key'],
  ['local', 'Local'],
];

function LiveRuntimeRow() {
  const { settings } = usePage();
  const state = usePageState('liveRuntime');
  return (
    <Row
      labels
      title="Live runtime"
      detail={
        state.liveRuntime
          ? 'On · runs go to Claude Code, which edits files in the workspace without asking.'
          : 'Off · runs use the offline harness and reply with practice answers.'
      }
    >
      <Switch label="Live runtime" checked={state.liveRuntime === true} onChange={settings.setLiveRuntime} />
    </Row>
  );
}

function HarnessTabs({ current, onChoose }: { current: string; onChoose: (id: string) => void }) {
  return (
    <div className="tabs" role="tablist" aria-label="Harnesses">
      {HARNESSES.map((h) => (
        <button key={h.id} type="button" role="tab" aria-selected={h.id === current} onClick={() => onChoose(h.id)}>
          {h.label}
          {h.badge && <span className="badge">{h.badge}</span>}
        </button>
      ))}
    </div>
  );
}

/** "Local" can be chosen only on the harness "local". */
function AuthCards({ harnessId, mode, onChoose }: { harnessId: string; mode: AuthMode; onChoose: (mode: AuthMode) => void }) {
  return (
    <>
      <h3>Authentication</h3>
      <div className="row auth-cards">
        {AUTH_CARDS.map(([id, label]) => (
          <button key={id} type="button" className="card" aria-pressed={mode === id} disabled={id === 'local' && harnessId !== 'local'} onClick={() => onChoose(id)}>
            {label} {mode === id && <span aria-hidden="true">✓</span>}
          </button>
        ))}
      </div>
    </>
  );
}

function StatusLine({ auth }: { auth: HarnessAuth }) {
  const chip = statusChip(auth.view);
  return (
    <div className="row status-line" data-testid="harness-status">
      <Pill tone={chip.tone}>{chip.text}</Pill>
      <span className="muted">{statusNote(auth.view)}</span>
      <button type="button" disabled={auth.view.harnessId !== HARNESS_ID || auth.view.checking} onClick={auth.refresh}>
        ↻ Refresh
      </button>
    </div>
  );
}

/** The rows every harness has: its executable, its policy and its own option. */
function HarnessRows({ harness, path, chrome }: { harness: Harness; path: string; chrome: boolean }) {
  const claude = harness.id === HARNESS_ID;
  const policyAllowed = harness.enabled || harness.id === 'local';
  return (
    <>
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
    </>
  );
}

/** Claude Code's own settings: Chrome control, the executable override and its settings file. */
function ClaudeCodeOptions({
  auth,
  path,
  onPath,
  chrome,
  onChrome,
}: {
  auth: HarnessAuth;
  path: string;
  onPath: (path: string) => void;
  chrome: boolean;
  onChrome: (on: boolean) => void;
}) {
  const state = usePageState('runs');
  const anyActive = state.runs.list.some((r) => r.active);
  const { status } = auth.view;
  return (
    <div className="settings-block">
      <Row labels title="Use Claude Code with Chrome" detail="Allow Claude Code to control your Chrome browser through the installed local extension.">
        <Switch label="Use Claude Code with Chrome" checked={chrome} onChange={onChrome} />
      </Row>
      <Row title="Claude Code executable path" detail="Override the bundled Claude Code executable with a custom one. Leave empty to use the bundled version.">
        <input type="text" aria-label="Claude Code executable path" placeholder="/opt/homebrew/bin/claude" value={path} onChange={(e) => onPath(e.target.value)} />
        <button type="button" aria-label="Choose Claude Code executable" title="Choose executable" onClick={() => auth.chooseExecutable(onPath)}>
          …
        </button>
        <button type="button" onClick={() => onPath('')}>
          Use system Claude Code
        </button>
      </Row>
      <Row title="Claude settings" detail={displaySettingsPath(status?.settingsPath)}>
        <button type="button" disabled={!status?.settingsExists || anyActive} onClick={auth.openClaudeSettings}>
          Open
        </button>
        <button type="button" disabled aria-label="More">
          <Icon name="caretDown" />
        </button>
      </Row>
    </div>
  );
}

/** The section "Harnesses": a tab per harness, its sign-in and its options. Each choice is stored at once, through the page's settings. */
export function Harnesses() {
  const { settings } = usePage();
  const { harnessSettings } = usePageState('harnessSettings');
  const stored = (id: string) => authModeFor(id, harnessSettings.authModes[id] ?? null);
  const [harnessId, setHarnessId] = useState(HARNESS_ID);
  // The card chosen on this visit of the tab; a tab opens with its stored mode.
  const [mode, setMode] = useState<AuthMode>(() => stored(HARNESS_ID));
  const path = harnessSettings.executablePath;
  const chrome = harnessSettings.chromeEnabled;
  const auth = useHarnessAuth(harnessId, path);
  const harness = harnessById(harnessId);

  const chooseTab = (id: string) => {
    setHarnessId(id);
    setMode(stored(id));
  };
  const chooseMode = (m: AuthMode) => {
    setMode(m);
    settings.chooseAuthMode(harnessId, m);
  };

  return (
    <>
      <h2>Harnesses</h2>
      <p className="muted">Choose a harness and a model independently for each thread. Policies can block harnesses or retention classes.</p>
      <LiveRuntimeRow />
      <HarnessTabs current={harnessId} onChoose={chooseTab} />
      <AuthCards harnessId={harnessId} mode={mode} onChoose={chooseMode} />
      <StatusLine auth={auth} />
      <Facts rows={connectionRows(auth.view)} />
      <button type="button" disabled={!loginEnabled(auth.view, mode)} onClick={auth.login}>
        {auth.view.checking ? '▶ Checking' : '▶ Run claude /login'}
      </button>
      <HarnessRows harness={harness} path={path} chrome={chrome} />
      {harnessId === HARNESS_ID && <ClaudeCodeOptions auth={auth} path={path} onPath={settings.setExecutablePath} chrome={chrome} onChrome={settings.setChromeEnabled} />}
    </>
  );
}
