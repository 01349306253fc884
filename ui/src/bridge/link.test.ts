import { describe, expect, it } from 'vitest';
import { isLinkFault, linkNewsOf, unreachableText } from './link';

describe('what a rejected call tells about the program', () => {
  it.each([
    ['no program at the address', unreachableText('Failed to fetch'), 'unreachable', true],
    ['a program that refuses the token', 'bridge HTTP 401', 'refused', true],
    ['another status comes from a program that answered', 'bridge HTTP 503', 'answered', false],
    ['a malformed reply too', 'bridge: malformed reply', 'answered', false],
    ['a command error is the program\'s answer', { kind: 'notFound' }, 'answered', false],
    ['a command\'s fault text as well', 'Command x not found', 'answered', false],
  ] as const)('%s', (_name, rejection, news, fault) => {
    expect(linkNewsOf(rejection)).toBe(news);
    expect(isLinkFault(rejection)).toBe(fault);
  });
});
