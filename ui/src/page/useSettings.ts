import { useEffect, useMemo } from 'react';
import * as api from '../api';
import { HARNESS_ID } from '../logic/composer';
import { KEY_CLAUDE_CHROME, KEY_CLAUDE_EXECUTABLE, authModeKey } from '../logic/settings';
import type { AuthMode } from '../logic/settings';
import { KEY_CHAT_SETTINGS, writeStored } from '../logic/storage';
import type { ChatSettings } from '../logic/storage';
import { unwrap } from '../logic/unwrap';
import { accountProbed, authModeChosen, chatSettingsChanged, developerLogged, harnessSettingsChanged, liveRuntimeKnown } from './reducer';
import type { PageStore } from './store';
import { useSelect } from './store';

export type SettingsCommands = Pick<typeof api, 'harnessGetLiveRuntime' | 'harnessSetLiveRuntime' | 'harnessAuthStatus'>;

export interface SettingsActions {
  change(change: Partial<ChatSettings>): void;
  setLiveRuntime(enabled: boolean): void;
  logDeveloperAction(line: string): void;
  /** The Harnesses section's choices; each is stored at once. */
  chooseAuthMode(harnessId: string, mode: AuthMode): void;
  setExecutablePath(path: string): void;
  setChromeEnabled(on: boolean): void;
}

export interface SettingsStart extends SettingsActions {
  /** At start: whether runs go to the real agent, and the account's name. Failures leave the defaults. */
  start(): void;
}

export function settingsActions(store: PageStore, commands: SettingsCommands): SettingsStart {
  return {
    start: () => {
      commands
        .harnessGetLiveRuntime()
        .then((result) => {
          if (result.status === 'ok') store.update((s) => liveRuntimeKnown(s, result.data.enabled));
        })
        .catch(() => undefined);
      commands
        .harnessAuthStatus({ harnessId: HARNESS_ID, action: 'probe', executablePath: null })
        .then((result) => {
          if (result.status === 'ok') store.update((s) => accountProbed(s, result.data));
        })
        .catch(() => undefined);
    },
    change: (change) => store.update((s) => chatSettingsChanged(s, change)),
    setLiveRuntime: (enabled) => {
      unwrap(commands.harnessSetLiveRuntime({ enabled }))
        .then((answer) => store.update((s) => liveRuntimeKnown(s, answer.enabled)))
        .catch((error: unknown) => store.fail('Live runtime unchanged', error));
    },
    logDeveloperAction: (line) => store.update((s) => developerLogged(s, line)),
    chooseAuthMode: (harnessId, mode) => {
      store.update((s) => authModeChosen(s, harnessId, mode));
      writeStored(authModeKey(harnessId), mode);
    },
    setExecutablePath: (path) => {
      store.update((s) => harnessSettingsChanged(s, { executablePath: path }));
      writeStored(KEY_CLAUDE_EXECUTABLE, path);
    },
    setChromeEnabled: (on) => {
      store.update((s) => harnessSettingsChanged(s, { chromeEnabled: on }));
      writeStored(KEY_CLAUDE_CHROME, on ? 'true' : 'false');
    },
  };
}

/** Settings: the chat settings record and the harness choices, kept in local storage, the live runtime and the account probe. */
export function useSettings(store: PageStore): SettingsActions {
  const actions = useMemo(() => settingsActions(store, api), [store]);
  useEffect(() => actions.start(), [actions]);
  const chatSettings = useSelect(store, (s) => s.chatSettings);
  useEffect(() => writeStored(KEY_CHAT_SETTINGS, JSON.stringify(chatSettings)), [chatSettings]);
  return actions;
}
