import { afterEach, describe, expect, it, vi } from 'vitest';
import { KEY_CLAUDE_CHROME, KEY_CLAUDE_EXECUTABLE, authModeKey } from '../logic/settings';
import { startState } from './fixtures';
import { PageStore, storedValues } from './store';
import { settingsActions } from './useSettings';
import type { SettingsCommands } from './useSettings';

/** A local storage of these entries; the map shows what was written. */
function storage(entries: Record<string, string> = {}): Map<string, string> {
  const items = new Map(Object.entries(entries));
  vi.stubGlobal('window', { localStorage: { getItem: (key: string) => items.get(key) ?? null, setItem: (key: string, value: string) => void items.set(key, value) } });
  return items;
}

afterEach(() => vi.unstubAllGlobals());

describe('the harness settings', () => {
  it.each<[string, Record<string, string>, object]>([
    ['nothing stored gives the defaults', {}, { authModes: { 'claude-code': 'cli', codex: 'cli', local: 'local' }, executablePath: '', chromeEnabled: false }],
    [
      'stored values are read, and "local" signs in locally whatever was stored',
      { [authModeKey('claude-code')]: 'apiKey', [authModeKey('codex')]: 'other', [authModeKey('local')]: 'apiKey', [KEY_CLAUDE_EXECUTABLE]: '/opt/claude', [KEY_CLAUDE_CHROME]: 'true' },
      { authModes: { 'claude-code': 'apiKey', codex: 'cli', local: 'local' }, executablePath: '/opt/claude', chromeEnabled: true },
    ],
  ])('at start: %s', (_name, entries, expected) => {
    storage(entries);
    expect(storedValues().harnessSettings).toMatchObject(expected);
  });

  it('each choice changes the page state and is stored at once', () => {
    const items = storage();
    const store = new PageStore(startState());
    const settings = settingsActions(store, {} as SettingsCommands);
    settings.chooseAuthMode('codex', 'apiKey');
    settings.setExecutablePath('/bin/claude');
    settings.setChromeEnabled(true);
    expect(store.state.harnessSettings).toEqual({ authModes: { codex: 'apiKey' }, executablePath: '/bin/claude', chromeEnabled: true });
    expect(Object.fromEntries(items)).toEqual({ [authModeKey('codex')]: 'apiKey', [KEY_CLAUDE_EXECUTABLE]: '/bin/claude', [KEY_CLAUDE_CHROME]: 'true' });
    settings.setChromeEnabled(false);
    expect([store.state.harnessSettings.chromeEnabled, items.get(KEY_CLAUDE_CHROME)]).toEqual([false, 'false']);
  });
});
