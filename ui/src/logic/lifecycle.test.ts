import { describe, expect, it } from 'vitest';
import { lifecycleNotice, offersArchive } from './lifecycle';

describe('lifecycle notices', () => {
  it('is a success without warnings', () => {
    expect(lifecycleNotice('archive', [])).toEqual({
      tone: 'success',
      title: 'Workspace archived',
      detail: 'It moved out of your active list and stays fully recoverable.',
    });
  });

  it('turns known warnings into a heads-up and drops unknown codes', () => {
    expect(lifecycleNotice('archive', ['unpushedWork', 'somethingNew'])).toEqual({
      tone: 'warning',
      title: 'Workspace archived',
      detail:
        "It moved out of your active list and stays fully recoverable. Heads up: this work hasn't been handed off anywhere else yet.",
    });
    expect(lifecycleNotice('delete', ['uncapturedChanges', 'notFinished']).detail).toBe(
      "It and its recovery data were permanently removed. Heads up: some changes were not captured for recovery yet; the review step isn't finished.",
    );
    expect(lifecycleNotice('remove', ['bogus']).tone).toBe('success');
  });

  it.each([
    ['applied', true],
    ['partially_applied', true],
    ['MERGED', true],
    ['Done', true],
    ['ready_for_review', false],
    [undefined, false],
  ])('offers Archive for %j: %j', (status, offered) => {
    expect(offersArchive(status)).toBe(offered);
  });
});
