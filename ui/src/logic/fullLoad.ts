import type { ReviewPacketSummaryDto, WorkerRunDto, WorkspaceDto } from '../api';
import { errorText } from './errorText';
import type { Notice } from './runtime';
import type { ChatLocation } from './storage';

export interface LoadedLists {
  workspaces: WorkspaceDto[];
  packets: ReviewPacketSummaryDto[];
  runs: WorkerRunDto[];
}

export interface LoadSources {
  workspaces(): Promise<WorkspaceDto[]>;
  packets(): Promise<ReviewPacketSummaryDto[]>;
  runs(): Promise<WorkerRunDto[]>;
}

export type LoadOutcome =
  | { kind: 'ready'; lists: LoadedLists }
  | { kind: 'stale' }
  | { kind: 'failed'; error: unknown };

/**
 * Numbers the loads so that only the newest one is applied; a quick start
 * takes a number too, so a load begun before it cannot overwrite the new
 * workspace.
 */
export class LoadCounter {
  private value = 0;

  next(): number {
    this.value += 1;
    return this.value;
  }

  isCurrent(ticket: number): boolean {
    return ticket === this.value;
  }
}

export async function fullLoad(counter: LoadCounter, sources: LoadSources): Promise<LoadOutcome> {
  const ticket = counter.next();
  try {
    const [workspaces, packets, runs] = await Promise.all([sources.workspaces(), sources.packets(), sources.runs()]);
    if (!counter.isCurrent(ticket)) return { kind: 'stale' };
    return { kind: 'ready', lists: { workspaces, packets, runs } };
  } catch (error) {
    if (!counter.isCurrent(ticket)) return { kind: 'stale' };
    return { kind: 'failed', error };
  }
}

/** The selection after a load: kept while still listed, else the first workspace. */
export function keptSelection(workspaces: readonly WorkspaceDto[], selectedId: string | null): string | null {
  if (selectedId !== null && workspaces.some((w) => w.workspaceId === selectedId)) return selectedId;
  return workspaces[0]?.workspaceId ?? null;
}

/** The stored chat place, when its workspace still exists. */
export function restorableLocation(
  location: ChatLocation | null,
  workspaces: readonly WorkspaceDto[],
): ChatLocation | null {
  if (location === null) return null;
  return workspaces.some((w) => w.workspaceId === location.workspaceId) ? location : null;
}

export function previewNotice(error: unknown): Notice {
  return {
    ofThePage: true,
    tone: 'warning',
    title: 'Preview data',
    detail: `Local runtime is not available in this preview: ${errorText(error)}`,
  };
}
