import { describe, expect, it } from 'vitest';
import { settle } from './result';

describe('settle', () => {
  it('wraps a resolved value', async () => {
    await expect(settle(Promise.resolve({ x: 1 }))).resolves.toEqual({ status: 'ok', data: { x: 1 } });
  });

  it.each([['bridge HTTP 401'], [{ kind: 'conflict', message: 'busy' }]])('wraps the rejection %j', async (value) => {
    await expect(settle(Promise.reject(value))).resolves.toEqual({ status: 'error', error: value });
  });

  it("throws the page's own errors on", async () => {
    const bug = new TypeError('cyclic');
    await expect(settle(Promise.reject(bug))).rejects.toBe(bug);
  });
});
