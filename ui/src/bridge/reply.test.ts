import { describe, expect, it } from 'vitest';
import { decodeEventData, decodeReply } from './reply';

describe('decodeReply', () => {
  it.each([
    [200, { resolved: { a: 1 } }, { resolved: true, value: { a: 1 } }],
    [200, { resolved: null }, { resolved: true, value: null }],
    [200, { rejected: 'no such command' }, { resolved: false, value: 'no such command' }],
    [200, { rejected: { kind: 'notFound' } }, { resolved: false, value: { kind: 'notFound' } }],
    [401, { resolved: 1 }, { resolved: false, value: 'bridge HTTP 401' }],
    [403, null, { resolved: false, value: 'bridge HTTP 403' }],
    [500, null, { resolved: false, value: 'bridge HTTP 500' }],
    [200, null, { resolved: false, value: 'bridge: malformed reply' }],
    [200, [1], { resolved: false, value: 'bridge: malformed reply' }],
    [200, { other: 1 }, { resolved: false, value: 'bridge: malformed reply' }],
  ])('%i %j', (status, body, expected) => {
    expect(decodeReply(status, body)).toEqual(expected);
  });
});

describe('decodeEventData', () => {
  it('parses JSON and passes other text through', () => {
    expect(decodeEventData('{"kind":"workspace_list_changed"}')).toEqual({ kind: 'workspace_list_changed' });
    expect(decodeEventData('not json')).toBe('not json');
  });
});
