import { describe, expect, it } from 'vitest';
import type { UpdateAvailableDto, UpdateStatusResp } from '../api';
import { DISMISS_FOR_MS, dismiss, failureLine, forgetDismissal, parseDismissals, promptButtons, promptedUpdate } from './updatePrompt';

const update = (version: string, title = 'Tavrins 2'): UpdateAvailableDto => ({
  version,
  title,
  summary: 'Fixes',
  changes: ['one'],
  offlineOnly: true,
});

const status = (available: UpdateAvailableDto | null, extra: Partial<UpdateStatusResp> = {}): UpdateStatusResp => ({
  available,
  pendingIntent: null,
  flowStarted: false,
  activeRuns: false,
  liveUpdaterEnabled: false,
  installFailure: null,
  uiState: 'success',
  ...extra,
});

const now = 1_700_000_000_000;

describe('update prompt', () => {
  it('hides a dismissed version for 24 hours only, and only that version', () => {
    const d = dismiss(update('2.0.0'), {}, now);
    expect(promptedUpdate(status(update('2.0.0')), d, now + DISMISS_FOR_MS - 1)).toBeNull();
    expect(promptedUpdate(status(update('2.0.0')), d, now + DISMISS_FOR_MS)).not.toBeNull();
    expect(promptedUpdate(status(update('2.0.1')), d, now)).not.toBeNull();
  });

  it('keys an update without version by its title and trims the version', () => {
    expect(dismiss(update('  '), {}, now)).toEqual({ 'Tavrins 2': now });
    expect(dismiss(update(' 3.1 '), {}, now)).toEqual({ '3.1': now });
  });

  it('stays hidden once the flow started, whatever was dismissed', () => {
    expect(promptedUpdate(status(update('2.0.0'), { flowStarted: true }), {}, now)).toBeNull();
    expect(promptedUpdate(status(null), {}, now)).toBeNull();
    expect(promptedUpdate(null, {}, now)).toBeNull();
  });

  it('forgets the dismissal of a version a check announces again', () => {
    expect(forgetDismissal('2.0.0', { '2.0.0': now, '1.9': now })).toEqual({ '1.9': now });
    expect(forgetDismissal('3.0.0', { '2.0.0': now })).toBeNull();
    expect(forgetDismissal(null, { '2.0.0': now })).toBeNull();
  });

  it.each([
    ['{"2.0": 5, "x": "soon", "y": null, "z": 1e400}', { '2.0': 5 }],
    ['[1,2]', {}],
    ['not json', {}],
    ['7', {}],
    [null, {}],
  ])('reads stored dismissals %j', (raw, expected) => {
    expect(parseDismissals(raw)).toEqual(expected);
  });

  it('waits while an idle intent is pending but leaves "Update now" enabled', () => {
    expect(promptButtons(status(update('2'), { pendingIntent: 'whileIdle' }), null)).toEqual({
      waiting: true,
      idleLabel: 'Waiting',
      idleDisabled: true,
      nowLabel: 'Update now',
      nowDisabled: false,
    });
    const queuing = promptButtons(status(update('2')), 'whileIdle');
    expect([queuing.idleLabel, queuing.idleDisabled, queuing.nowDisabled]).toEqual(['Queuing', true, true]);
    expect(promptButtons(status(update('2')), 'now').nowLabel).toBe('Starting');
  });
});

describe('a failed download', () => {
  // The prompt comes back after a failure; it says why, in the program's words.
  it.each<[string | null, string | null]>([
    [null, null],
    ['update package request failed with status: 404 Not Found', 'Update failed: update package request failed with status: 404 Not Found'],
    ['update signature does not match the package', 'Update failed: update signature does not match the package'],
  ])('with the failure %s', (installFailure, line) => {
    const s = status(update('2.0.0'), { installFailure });
    expect(failureLine(s)).toBe(line);
    expect(promptedUpdate(s, {}, 0)).not.toBeNull();
  });
});
