import type { WorkspaceDto } from '../api';
import type { Refused } from './errorText';
import type { Notice } from './runtime';

export type LifecycleAction = 'archive' | 'remove' | 'recover' | 'restore' | 'delete';

export const lifecycleTexts: Record<LifecycleAction, { title: string; detail: string; failure: string }> = {
  archive: {
    title: 'Workspace archived',
    detail: 'It moved out of your active list and stays fully recoverable.',
    failure: 'Could not archive workspace',
  },
  remove: {
    title: 'Workspace removed',
    detail: 'Its disk space was reclaimed; you can still recover it from saved recovery data.',
    failure: 'Could not remove workspace',
  },
  recover: {
    title: 'Workspace recovered',
    detail: 'It is back in your active list.',
    failure: 'Could not recover workspace',
  },
  restore: {
    title: 'Workspace restored',
    detail: 'It was restored to the first local recovery point. A new recovery point was recorded first.',
    failure: 'Could not restore workspace',
  },
  delete: {
    title: 'Workspace deleted',
    detail: 'It and its recovery data were permanently removed.',
    failure: 'Could not delete workspace',
  },
};

/**
 * What a refused action on `workspace` says beside the program's words:
 * what to do next, and its first recovery point by name, since a restore
 * goes back to it and a failure names only its record's file.
 */
export function lifecycleRefusal(action: LifecycleAction, workspace: WorkspaceDto): Refused {
  const points = { [workspace.initialCheckpointId]: 'the first recovery point', initial: 'the first recovery point' };
  if (action !== 'restore') return { points };
  return {
    points,
    next: {
      conflict: 'another change to this matter is under way; try again once it has finished',
      internal: 'nothing was restored, and its files are as they were',
    },
  };
}

const warningPhrases: Record<string, string> = {
  uncapturedChanges: 'some changes were not captured for recovery yet',
  notFinished: "the review step isn't finished",
  unpushedWork: "this work hasn't been handed off anywhere else yet",
};

/** The success notice of an action; known warnings turn it into a heads-up. */
export function lifecycleNotice(action: LifecycleAction, warnings: readonly string[] = []): Notice {
  const { title, detail } = lifecycleTexts[action];
  const phrases = warnings.flatMap((code) => (code in warningPhrases ? [warningPhrases[code] as string] : []));
  if (phrases.length === 0) return { tone: 'success', title, detail };
  return { tone: 'warning', title, detail: `${detail} Heads up: ${phrases.join('; ')}.` };
}

/** Archive is offered once the review went through; otherwise "Finish" stands in its place. */
export function offersArchive(packetStatus: string | undefined): boolean {
  return packetStatus !== undefined && /merged|applied|completed|done/i.test(packetStatus);
}
