/** The parts of `AuthSessionBoundaryResp` the first screen shows. */
export interface SessionBoundary {
  localActivePrincipal: { displayLabel: string } | null;
  runtimeReadiness: string;
  productSession: { state: string };
}

export type BoundaryView =
  | { phase: 'loading' }
  | { phase: 'ready'; boundary: SessionBoundary }
  | { phase: 'failed'; text: string };
