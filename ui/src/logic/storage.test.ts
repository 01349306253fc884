import { describe, expect, it } from 'vitest';
import { defaultChatSettings, parseChatLocation, parseChatSettings } from './storage';

describe('stored values', () => {
  it('lays stored chat settings over the defaults', () => {
    const s = parseChatSettings('{"dontCollapseToolCalls": true, "defaultModelEffort": 3, "extra": 1}');
    expect(s).toEqual({ ...defaultChatSettings, dontCollapseToolCalls: true });
  });

  it.each([null, 'not json', '[]', '"x"'])('falls back to the defaults for %j', (raw) => {
    expect(parseChatSettings(raw)).toEqual(defaultChatSettings);
  });

  it.each([
    ['{"workspaceId":"w1","sessionId":"t1"}', { workspaceId: 'w1', sessionId: 't1' }],
    ['{"workspaceId":"w1","sessionId":null}', { workspaceId: 'w1', sessionId: null }],
    ['{"sessionId":"t1"}', null],
    ['broken', null],
    [null, null],
  ])('reads the last chat location %j', (raw, expected) => {
    expect(parseChatLocation(raw)).toEqual(expected);
  });
});
