import { useEffect, useRef, useState } from 'react';
import { feed, prompt, runText, setupText } from '../logic/terminal';
import type { LineState } from '../logic/terminal';
import { usePageState, useSelectedWorkspace } from '../page/context';
import { useTabList } from './useTabList';

/**
 * The Developer Mode terminal. It only echoes: no process or connection
 * stands behind it, so nothing typed here is ever run.
 */
export function TerminalPane() {
  const state = usePageState('runs');
  const w = useSelectedWorkspace();
  const [hidden, setHidden] = useState(false);
  const [tabs, setTabs] = useState<string[]>(['Setup', 'Run', 'Terminal 1']);
  const [active, setActive] = useState('Setup');
  const [lines, setLines] = useState<Record<string, LineState>>({});
  const screen = useRef<HTMLPreElement>(null);
  const terminalTabs = useTabList();
  const name = w?.displayName ?? '';
  const runs = state.runs.list.filter((r) => r.workspaceId === w?.workspaceId);
  useEffect(() => {
    screen.current?.scrollTo({ top: screen.current.scrollHeight });
  });
  if (hidden) {
    return (
      <button type="button" onClick={() => setHidden(false)}>
        Show terminal
      </button>
    );
  }
  const line = lines[active] ?? { history: [], line: '' };
  const content =
    active === 'Setup'
      ? setupText(name, runs)
      : active === 'Run'
        ? runText(runs)
        : [...line.history.map((l) => prompt(name) + l), prompt(name) + line.line].join('\r\n');
  const onKey = (e: React.KeyboardEvent) => {
    if (active === 'Setup' || active === 'Run' || e.metaKey || e.ctrlKey) return;
    const data = e.key === 'Enter' ? '\r' : e.key === 'Backspace' ? '\x7f' : e.key.length === 1 ? e.key : '';
    if (data === '') return;
    e.preventDefault();
    setLines((all) => ({ ...all, [active]: feed(all[active] ?? { history: [], line: '' }, data) }));
  };
  return (
    <section className="terminal" aria-label="Terminal" data-testid="terminal">
      <div className="row tabs">
        <div className="terminal-tablist" role="tablist" aria-label="Terminals" {...terminalTabs}>
          {tabs.map((t) => (
            <button key={t} type="button" role="tab" aria-selected={t === active} onClick={() => setActive(t)}>
              {t}
            </button>
          ))}
        </div>
        <button
          type="button"
          className="icon"
          aria-label="Add terminal"
          onClick={() => {
            const next = `Terminal ${tabs.length - 1}`;
            setTabs((all) => [...all, next]);
            setActive(next);
          }}
        >
          +
        </button>
        <span className="spacer" />
        <button type="button" onClick={() => setHidden(true)}>
          Hide terminal
        </button>
      </div>
      <p className="muted">Nothing typed here is run: this terminal only echoes, with no process or connection behind it.</p>
      {/* The chosen tab's screen takes the keys, so it is a stop, named by its tab and its workspace. */}
      <pre ref={screen} className="terminal-screen" role="tabpanel" aria-label={`${active} terminal of ${name}`} tabIndex={0} onKeyDown={onKey}>
        {content.replace(/\r\n/g, '\n')}
      </pre>
    </section>
  );
}
