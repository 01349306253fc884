import { describe, expect, it } from 'vitest';
import { actionFailed, entryChosen, filterChosen, initialCustomize, searchChanged, sectionChosen, sortChosen } from './customize';
import type { CustomizeState } from './customize';

type Step = (c: CustomizeState) => CustomizeState;

describe('customize transitions', () => {
  it('a section change resets the status filter and keeps the search', () => {
    const steps: Step[] = [(c) => searchChanged(c, 'flow'), (c) => filterChosen(c, 'preview'), (c) => sectionChosen(c, 'packs')];
    const c = steps.reduce((state, step) => step(state), initialCustomize);
    expect([c.section, c.search, c.filter]).toEqual(['packs', 'flow', 'all']);
  });

  // A failed action's text is about that action: the next one of any kind clears it.
  it.each<[string, Step]>([
    ['another entry', (c) => entryChosen(c, 'other')],
    ['another section', (c) => sectionChosen(c, 'packs')],
    ['a search', (c) => searchChanged(c, 'flow')],
    ['a status filter', (c) => filterChosen(c, 'preview')],
    ['a sort order', (c) => sortChosen(c, 'name')],
  ])("choosing %s clears the failed action's text", (_name, next) => {
    const failed = actionFailed(initialCustomize, 'conflict');
    expect(failed.actionError).toBe('conflict');
    expect(next(failed).actionError).toBeNull();
  });
});
