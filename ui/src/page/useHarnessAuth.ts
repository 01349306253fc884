import { useCallback, useEffect, useRef, useState } from 'react';
import * as api from '../api';
import { pickOnePath } from '../bridge';
import type { HarnessAuthActionDto, HarnessAuthStatusResp } from '../api';
import { HARNESS_ID } from '../logic/composer';
import { errorText } from '../logic/errorText';
import type { AuthView } from '../logic/settings';

const LOGIN_REPROBE_MS = 2500;

export interface HarnessAuth {
  view: AuthView;
  /** "↻ Refresh": probes again. */
  refresh(): void;
  /** "Run claude /login", then a probe 2500 ms after it succeeded. */
  login(): void;
  openClaudeSettings(): void;
  /** The shell's file picker for the executable; a failure shows in the status line. */
  chooseExecutable(onChosen: (path: string) => void): void;
}

/**
 * The sign-in state of the harness shown in the settings view, probed
 * when the view opens and whenever the harness or the executable path
 * changes. It lives only while the view does.
 */
export function useHarnessAuth(harnessId: string, path: string): HarnessAuth {
  const [status, setStatus] = useState<HarnessAuthStatusResp | null>(null);
  const [checking, setChecking] = useState(false);
  const [error, setError] = useState('');
  const probeKey = useRef('');

  const call = useCallback(
    (action: HarnessAuthActionDto, key: string | null) => {
      setChecking(true);
      setError('');
      const trimmed = path.trim();
      const executablePath = harnessId === HARNESS_ID && trimmed !== '' ? trimmed : null;
      // An automatic probe's answer is dropped once the tab or the path has moved on.
      const current = () => key === null || key === probeKey.current;
      return api
        .harnessAuthStatus({ harnessId, action, executablePath })
        .then((r) => {
          if (!current()) return false;
          if (r.status === 'ok') setStatus(r.data);
          else setError(errorText(r.error));
          return r.status === 'ok';
        })
        .catch((e: unknown) => {
          if (current()) setError(errorText(e));
          return false;
        })
        .finally(() => {
          if (current()) setChecking(false);
        });
    },
    [harnessId, path],
  );

  useEffect(() => {
    const key = `${harnessId}\n${path}`;
    probeKey.current = key;
    void call('probe', key);
  }, [harnessId, path, call]);

  return {
    view: { harnessId, status, checking, error },
    refresh: () => void call('probe', null),
    login: () => {
      void call('login', null).then((ok) => {
        if (ok) window.setTimeout(() => void call('probe', probeKey.current), LOGIN_REPROBE_MS);
      });
    },
    openClaudeSettings: () => {
      api
        .harnessOpenClaudeSettings()
        .then((r) => {
          if (r.status === 'error') setError(errorText(r.error));
        })
        .catch((e: unknown) => setError(errorText(e)));
    },
    chooseExecutable: (onChosen) => {
      pickOnePath('Choose Claude Code executable', false)
        .then((picked) => {
          if (picked) onChosen(picked);
        })
        .catch((e: unknown) => setError(errorText(e)));
    },
  };
}
