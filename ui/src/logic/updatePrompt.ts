import type { UpdateAvailableDto, UpdateStatusResp } from '../api';

export const DISMISS_FOR_MS = 86_400_000;

/** Dismissal key to the time of dismissal (Unix milliseconds). */
export type Dismissals = Record<string, number>;

/** Reads the stored map; anything but an object gives none, and non-finite times are dropped. */
export function parseDismissals(raw: string | null): Dismissals {
  if (raw === null) return {};
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return {};
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return {};
  const out: Dismissals = {};
  for (const [key, at] of Object.entries(value)) {
    if (typeof at === 'number' && Number.isFinite(at)) out[key] = at;
  }
  return out;
}

export function dismissalKey(update: UpdateAvailableDto): string {
  const version = update.version.trim();
  return version === '' ? update.title : version;
}

export function isDismissed(update: UpdateAvailableDto, dismissals: Dismissals, nowMs: number): boolean {
  const at = dismissals[dismissalKey(update)];
  return at !== undefined && nowMs - at < DISMISS_FOR_MS;
}

/** The update record to prompt for, or null when the prompt stays hidden. */
export function promptedUpdate(
  status: UpdateStatusResp | null,
  dismissals: Dismissals,
  nowMs: number,
): UpdateAvailableDto | null {
  if (status === null || status.available === null || status.flowStarted) return null;
  return isDismissed(status.available, dismissals, nowMs) ? null : status.available;
}

export function dismiss(update: UpdateAvailableDto, dismissals: Dismissals, nowMs: number): Dismissals {
  return { ...dismissals, [dismissalKey(update)]: nowMs };
}

/**
 * A check that announces a version again brings its prompt back: the
 * version's dismissal is removed. Returns null when nothing changed.
 */
export function forgetDismissal(version: string | null | undefined, dismissals: Dismissals): Dismissals | null {
  if (!version || !(version in dismissals)) return null;
  const next = { ...dismissals };
  delete next[version];
  return next;
}

export interface PromptButtons {
  waiting: boolean;
  idleLabel: string;
  idleDisabled: boolean;
  nowLabel: string;
  nowDisabled: boolean;
}

export function promptButtons(
  status: UpdateStatusResp,
  inFlight: 'now' | 'whileIdle' | null,
): PromptButtons {
  const waiting = status.pendingIntent === 'whileIdle';
  return {
    waiting,
    idleLabel: inFlight === 'whileIdle' ? 'Queuing' : waiting ? 'Waiting' : 'Update while idle',
    idleDisabled: waiting || inFlight !== null,
    nowLabel: inFlight === 'now' ? 'Starting' : 'Update now',
    nowDisabled: inFlight !== null,
  };
}

/** The prompt's line about the last download or install that failed, with the program's reason; null when none failed. */
export function failureLine(status: UpdateStatusResp): string | null {
  return status.installFailure === null ? null : `Update failed: ${status.installFailure}`;
}
