// What ends the programs a test starts: a program's process group with it,
// and by its mark a daemon that left the group and ignores SIGTERM.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { describe, it } from 'node:test';
import { waitUntil } from './browser.mjs';
import { child, endProcessesWith, processesWith } from './processes.mjs';

const MARK = 'TAVRINS_E2E_PROCESS_TEST';

/**
 * Starts `script` under sh with a fresh mark; resolves once its helper, which
 * ignores SIGTERM as the speech daemon does, runs as `sleep 600`.
 */
async function started(script, { leaveGroup = false, patienceMs } = {}) {
  const mark = randomUUID();
  const options = { env: { ...process.env, [MARK]: mark }, stdio: 'ignore' };
  const program = leaveGroup ? null : child('sh', ['-c', script], options, { patienceMs });
  // setsid, not being a group leader, makes its session in place, with no fork between.
  if (leaveGroup) spawn('setsid', ['sh', '-c', script], options).unref();
  await waitUntil('the helper runs', async () => (await processesWith(MARK, mark)).some((p) => p.command === 'sleep 600'), { everyMs: 20 });
  return { mark, program };
}

const STUBBORN = "trap '' TERM; exec sleep 600";

describe('the programs a test starts', () => {
  it('end with the group of the program started, also a helper that ignores SIGTERM', async () => {
    const { mark, program } = await started(`(${STUBBORN}) & wait`);
    assert.equal((await processesWith(MARK, mark)).length, 2);
    assert.equal(await program.stop(), false, 'the program was killed, though it ends on SIGTERM');
    assert.deepEqual(await processesWith(MARK, mark), []);
  });

  it('end killed where the program itself ignores SIGTERM past the patience, and the stop says so', async () => {
    const { mark, program } = await started(STUBBORN, { patienceMs: 200 });
    assert.equal(await program.stop(), true);
    assert.deepEqual(await processesWith(MARK, mark), []);
  });

  it('end by their mark where they left the group, killed once they ignore SIGTERM', async () => {
    const { mark } = await started(STUBBORN, { leaveGroup: true });
    const running = await processesWith(MARK, mark);
    assert.equal(running.length, 1);
    const killed = await endProcessesWith(MARK, mark, { graceMs: 200 });
    assert.deepEqual(killed, running);
    assert.deepEqual(await processesWith(MARK, mark), []);
  });
});
