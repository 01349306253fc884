// Programs found by a name and value in their environment. A program keeps
// the environment it was started with through every fork, so this finds
// what a test started even where it left the test's process group, as a
// daemon that started itself on first use does.
import { spawn } from 'node:child_process';
import { readdir, readFile } from 'node:fs/promises';
import { PATIENCE_MS } from './patience.mjs';

/** The variable that every program of one run of the browser suite carries. */
export const RUN_MARK = 'TAVRINS_E2E_RUN';

/** The run's mark as environment to hand a program whose environment is built afresh. */
export const runMark = () => (process.env[RUN_MARK] === undefined ? {} : { [RUN_MARK]: process.env[RUN_MARK] });

/**
 * The running processes whose environment holds `name=value`, each as
 * { pid, command }. One that cannot be read (another user's, or one that
 * ended meanwhile) is not among them, nor is a zombie, whose environment is
 * gone with it.
 */
export async function processesWith(name, value) {
  const wanted = `${name}=${value}`;
  const found = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const pid = Number(entry);
    const environ = await readFile(`/proc/${pid}/environ`, 'latin1').catch(() => '');
    if (!environ.split('\0').includes(wanted)) continue;
    const command = await readFile(`/proc/${pid}/cmdline`, 'utf8').catch(() => '');
    found.push({ pid, command: command.split('\0').filter(Boolean).join(' ') });
  }
  return found;
}

/** A process's state, parent and process group, or null once it is gone. */
export async function statOf(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, 'utf8').catch(() => null);
  if (stat === null) return null;
  // The fields follow the command's name in parentheses, which may itself hold any character.
  const [state, ppid, pgrp] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return { state, ppid: Number(ppid), pgrp: Number(pgrp) };
}

/** Whether a process of the group `pgid` still runs; a zombie has ended, though its parent has not reaped it. */
async function groupRuns(pgid) {
  try {
    process.kill(-pgid, 0);
  } catch {
    return false;
  }
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await statOf(entry);
    if (stat !== null && stat.pgrp === pgid && stat.state !== 'Z' && stat.state !== 'X') return true;
  }
  return false;
}

const signal = (pid, name) => {
  try {
    process.kill(pid, name);
  } catch {
    // It ended on its own between the listing and the signal.
  }
};

/**
 * Waits until no process but those in `except` holds `name=value`, asking
 * again every `everyMs`; answers those still there after `withinMs`.
 */
export async function untilNoneWith(name, value, { withinMs, everyMs = 50, except = [] }) {
  const end = Date.now() + withinMs;
  for (;;) {
    const left = (await processesWith(name, value)).filter((p) => !except.includes(p.pid));
    if (left.length === 0 || Date.now() >= end) return left;
    await new Promise((resolve) => setTimeout(resolve, everyMs));
  }
}

/**
 * Ends every process that holds `name=value`: SIGTERM, and SIGKILL to each
 * still there after `graceMs` (a daemon may ignore SIGTERM). Resolves once
 * none is left, with those that had to be killed.
 */
export async function endProcessesWith(name, value, { graceMs = 2_000, except = [] } = {}) {
  const running = (await processesWith(name, value)).filter((p) => !except.includes(p.pid));
  for (const p of running) signal(p.pid, 'SIGTERM');
  const stubborn = await untilNoneWith(name, value, { withinMs: running.length === 0 ? 0 : graceMs, except });
  for (const p of stubborn) signal(p.pid, 'SIGKILL');
  // SIGKILL cannot be ignored: what is left is only on its way out.
  await untilNoneWith(name, value, { withinMs: PATIENCE_MS, except });
  return stubborn;
}

// The groups started here and not yet stopped. A group of its own no longer
// hears the terminal's Ctrl-C, so they end with this process however it ends.
const groups = new Set();
const endGroups = () => {
  for (const pid of groups) signal(-pid, 'SIGKILL');
};
process.on('exit', endGroups);
for (const name of ['SIGINT', 'SIGTERM', 'SIGHUP'])
  process.once(name, () => {
    endGroups();
    process.kill(process.pid, name);
  });

/**
 * Starts a program in a process group of its own and ends the group with
 * `stop`: SIGTERM, then the wait for the program's own end, however long
 * its orderly stop takes on a busy machine; only a program still running
 * once `patienceMs` has passed is killed, and the output says so. What it
 * started and left in its group when it ended is killed with it, so that
 * no helper of a program outlives the test. `stop` answers whether the
 * program had to be killed.
 */
export function child(command, args, options, { patienceMs = PATIENCE_MS } = {}) {
  const proc = spawn(command, args, { ...options, detached: true });
  let ended = false;
  const exited = new Promise((resolve) => {
    proc.once('exit', () => ((ended = true), resolve()));
    proc.once('error', () => ((ended = true), resolve()));
  });
  if (proc.pid !== undefined) groups.add(proc.pid);
  const group = (name) => {
    if (proc.pid !== undefined) signal(-proc.pid, name);
  };
  return {
    proc,
    async stop() {
      let killed = false;
      if (!ended) {
        group('SIGTERM');
        const timer = setTimeout(() => {
          killed = true;
          console.log(`${command} (pid ${proc.pid}) did not end within ${patienceMs / 1000} s of SIGTERM and was killed`);
          group('SIGKILL');
        }, patienceMs);
        await exited;
        clearTimeout(timer);
      }
      group('SIGKILL');
      // A killed process ends when it is next scheduled, which a busy machine puts off.
      const gone = await untilGroupEnds(proc.pid);
      if (!gone) console.log(`${command} (pid ${proc.pid}) left processes of its group running ${PATIENCE_MS / 1000} s after SIGKILL`);
      groups.delete(proc.pid);
      return killed;
    },
  };
}

/** Whether the group `pgid` ended within the patience; a SIGKILL it was sent cannot be ignored. */
async function untilGroupEnds(pgid) {
  if (pgid === undefined) return true;
  for (const end = Date.now() + PATIENCE_MS; await groupRuns(pgid); ) {
    if (Date.now() >= end) return false;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return true;
}
