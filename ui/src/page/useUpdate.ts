import { useEffect, useMemo } from 'react';
import * as api from '../api';
import type { UpdateIntentDto } from '../api';
import { KEY_UPDATE_DISMISSALS, writeStored } from '../logic/storage';
import { unwrap } from '../logic/unwrap';
import { useBackendEvent } from './events';
import { checkResultReceived, intentAnswered, updateDismissed, updateStatusChanged } from './reducer';
import type { CheckResult } from './reducer';
import type { PageState } from './state';
import type { PageStore } from './store';
import { useSelect } from './store';

export type UpdateCommands = Pick<typeof api, 'updateStatus' | 'updateSubmitIntent'>;

const UPDATE_POLL_MS = 2000;

export interface UpdateActions {
  submitIntent(intent: UpdateIntentDto): void;
  dismiss(): void;
}

export interface UpdateFlow extends UpdateActions {
  /** One `update_status` call, kept while `wanted` is still true; a failure is only logged, and the last status stays. */
  poll(wanted?: () => boolean): Promise<void>;
  checkResult(result: CheckResult): void;
}

export function updateFlow(store: PageStore, commands: UpdateCommands, now: () => number = Date.now): UpdateFlow {
  // The dismissals are written out whenever a change touched them.
  const change = (transition: (s: PageState) => PageState) => {
    const before = store.state.dismissals;
    store.update(transition);
    if (store.state.dismissals !== before) writeStored(KEY_UPDATE_DISMISSALS, JSON.stringify(store.state.dismissals));
  };
  const poll = (wanted: () => boolean = () => true) =>
    commands
      .updateStatus()
      .then((result) => {
        if (!wanted()) return;
        if (result.status === 'ok') store.update((s) => updateStatusChanged(s, result.data));
        else console.warn('Update status unavailable', result.error);
      })
      .catch((error: unknown) => console.warn('Update status unavailable', error));

  return {
    poll,
    checkResult: (result) => {
      change((s) => checkResultReceived(s, result));
      if (result.status === 'available') void poll();
    },
    submitIntent: (intent) => {
      if (store.state.runtime !== 'ready') return;
      void store.withBusy('intent', intent, async () => {
        try {
          const answer = await unwrap(commands.updateSubmitIntent({ intent }));
          store.update((s) => intentAnswered(s, answer));
        } catch (error) {
          store.fail('Update not started', error);
        }
      });
    },
    dismiss: () => change((s) => updateDismissed(s, now())),
  };
}

/**
 * The update prompt's data: `update_status` every 2000 ms while the runtime
 * is ready (restarted when it changes whether any run is active), and the
 * update check's result.
 */
export function useUpdate(store: PageStore): UpdateActions {
  const flow = useMemo(() => updateFlow(store, api), [store]);
  const runtime = useSelect(store, (s) => s.runtime);
  const anyRunActive = useSelect(store, (s) => s.runs.list.some((r) => r.active));
  useEffect(() => {
    if (runtime !== 'ready') {
      store.update((s) => updateStatusChanged(s, null));
      return;
    }
    let stopped = false;
    const poll = () => void flow.poll(() => !stopped);
    poll();
    const timer = window.setInterval(poll, UPDATE_POLL_MS);
    return () => {
      stopped = true;
      window.clearInterval(timer);
    };
  }, [store, flow, runtime, anyRunActive]);

  useBackendEvent<CheckResult>('updater:check-result', ({ payload }) => flow.checkResult(payload));
  return flow;
}
