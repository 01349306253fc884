// What ends the programs a test starts: a program's process group with it,
// and by its mark a daemon that left the group and ignores SIGTERM.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { describe, it } from 'node:test';
import { child, endProcessesWith, processesWith } from './processes.mjs';

const MARK = 'TAVRINS_E2E_PROCESS_TEST';

/** Starts `script` under sh with a fresh mark; resolves once it wrote its first line. */
async function started(script, { leaveGroup = false } = {}) {
  const mark = randomUUID();
  const env = { ...process.env, [MARK]: mark };
  const options = { env, stdio: ['ignore', 'pipe', 'ignore'] };
  const proc = leaveGroup ? spawn('setsid', ['sh', '-c', script], { ...options, detached: true }) : null;
  const program = proc === null ? child('sh', ['-c', script], options) : null;
  const out = (proc ?? program.proc).stdout;
  await new Promise((resolve, reject) => {
    out.once('data', resolve);
    out.once('end', () => reject(new Error(`${script} wrote nothing`)));
  });
  return { mark, program };
}

// A helper that shrugs off SIGTERM, as the speech daemon does, and says so once it does.
const STUBBORN = "trap '' TERM; echo up; exec sleep 600";

describe('the programs a test starts', () => {
  it('end with the group of the program started, also a helper that ignores SIGTERM', async () => {
    const { mark, program } = await started(`(${STUBBORN}) & wait`);
    assert.equal((await processesWith(MARK, mark)).length, 2);
    await program.stop();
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
