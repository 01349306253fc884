// The desktop window's keyboard day with a screen reader running: Orca on
// a virtual display with its own session bus (the accessibility bus comes
// up on it when first asked for), the real tavrins window, and keys typed
// through the X server's test extension, as a keyboard types them, so that
// they pass through the toolkit's accessibility bridge and Orca as a
// user's keys do. Where Orca, xdotool or the window cannot start here, the
// test is skipped with the reason.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { access, mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { describe, it } from 'node:test';
import { endProcessesWith, runMark } from './processes.mjs';
import { repoRoot } from './server.mjs';
import { child, onPath, pause, startDisplay } from './webkit.mjs';

const run = promisify(execFile);
const binary = path.resolve(repoRoot, process.env.TAVRINS_BIN ?? 'build/apps/desktop/tavrins');
const watcher = path.join(repoRoot, 'tests/e2e/focus_watch.py');
// Orca and its AT-SPI bindings are Debian's, for Debian's Python.
const python = '/usr/bin/python3';
const RUNS = 5;
// Keys typed this fast were what stopped the window: the screen reader is
// still reading the first characters when the last ones arrive.
const TYPING_DELAY_MS = '12';
const KEYS_SETTLE_MS = 8_000;
const DAY_MARK = 'TAVRINS_E2E_DAY';

async function missing() {
  for (const [name, pkg] of [
    ['orca', 'orca'],
    ['xdotool', 'xdotool'],
    ['Xvfb', 'xvfb'],
    ['dbus-daemon', 'dbus-daemon'],
  ])
    if (!(await onPath(name))) return `${name} is not installed (Debian package ${pkg})`;
  const atspi = await run(python, ['-c', 'import gi; gi.require_version("Atspi", "2.0")']).then(
    () => null,
    () => 'the AT-SPI bindings for Python are not installed (Debian package python3-pyatspi)',
  );
  if (atspi !== null) return atspi;
  return access(binary).then(
    () => null,
    () => `${binary} is not built`,
  );
}

const why = await missing();
if (why !== null) console.log(`# the screen-reader day is skipped: ${why}`);

/** Lines a child writes, kept whole, with a wait for the next one that matches. */
function lines(stream) {
  const seen = [];
  let waiters = [];
  let rest = '';
  stream.on('data', (chunk) => {
    rest += chunk;
    const parts = rest.split('\n');
    rest = parts.pop();
    seen.push(...parts);
    waiters = waiters.filter((w) => !w());
  });
  return {
    seen,
    /** Resolves with the first line from `from` on that matches, or null after `ms`. */
    next(test, from, ms) {
      return new Promise((resolve) => {
        const check = () => {
          const found = seen.slice(from).find(test);
          if (found === undefined) return false;
          clearTimeout(timer);
          resolve(found);
          return true;
        };
        const timer = setTimeout(() => {
          waiters = waiters.filter((w) => w !== check);
          resolve(null);
        }, ms);
        if (!check()) waiters.push(check);
      });
    },
  };
}

/**
 * One day on a fresh display, bus, Orca and data folder: the quick-start
 * dialog opened, filled and created by keys. Answers what went wrong, or null.
 */
async function quickStartDay(round) {
  const work = await mkdtemp(path.join(tmpdir(), 'tavrins-orca-'));
  const screen = await startDisplay();
  const procs = [];
  try {
    // Every program of the day carries its folder in DAY_MARK, also those that
    // leave its process groups: the bus's services, and the speech daemon that
    // Orca starts on first use, which outlives its socket and ignores SIGTERM.
    const bus = child('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { env: { ...process.env, [DAY_MARK]: work }, stdio: ['ignore', 'pipe', 'ignore'] });
    procs.push(bus);
    const address = await lines(bus.proc.stdout).next((l) => l.startsWith('unix:'), 0, 10_000);
    if (address === null) return 'dbus-daemon named no address within 10 s';
    await mkdir(path.join(work, 'runtime'), { mode: 0o700 });
    const env = {
      PATH: process.env.PATH,
      HOME: path.join(work, 'home'),
      XDG_DATA_HOME: path.join(work, 'data'),
      XDG_CONFIG_HOME: path.join(work, 'config'),
      XDG_CACHE_HOME: path.join(work, 'cache'),
      XDG_RUNTIME_DIR: path.join(work, 'runtime'),
      DISPLAY: screen.display,
      DBUS_SESSION_BUS_ADDRESS: address,
      [DAY_MARK]: work,
      ...runMark(),
      // The virtual server cannot share GPU buffers.
      WEBKIT_DISABLE_DMABUF_RENDERER: '1',
    };
    const orcaLog = path.join(work, 'orca.log');
    procs.push(child('orca', ['--replace', '--debug-file', orcaLog], { env, stdio: 'ignore' }));
    const focus = child(python, [watcher], { env, stdio: ['ignore', 'pipe', 'ignore'] });
    procs.push(focus);
    const focused = lines(focus.proc.stdout);
    if ((await focused.next((l) => l === 'watching', 0, 20_000)) === null) return 'the focus watcher did not start';

    const app = child(binary, [], { env: { ...env, TAVRINS_TRACE_WINDOW: '1', TAVRINS_HARNESS_LIVE: '0' }, stdio: ['ignore', 'pipe', 'pipe'] });
    procs.push(app);
    const said = lines(app.proc.stdout);
    const traced = lines(app.proc.stderr);
    const up = await Promise.race([
      traced.next((l) => /^window: \w+ resolved$/.test(l), 0, 60_000).then((l) => (l === null ? 'no call' : 'window')),
      said.next((l) => l.startsWith('tavrins: serving'), 0, 60_000).then((l) => (l === null ? 'no call' : 'serving')),
    ]);
    if (up === 'serving') return 'skip: tavrins was built without the window front door';
    if (up !== 'window') return 'the window\'s page never called a command';
    const { stdout: ids } = await run('xdotool', ['search', '--onlyvisible', '--name', '^tavrins$'], { env });
    await run('xdotool', ['windowfocus', '--sync', ids.trim().split('\n')[0]], { env });

    const keys = (...args) => run('xdotool', args, { env, timeout: 60_000 });
    // Presses `key` and answers where the focus went: the last focus line
    // once they stop coming (with `name`, the first that starts with it), or
    // null when none came within the time a responsive page takes. One move
    // may bring more than one line, so the last one is where the focus is.
    const press = async (key, name = '') => {
      const from = focused.seen.length;
      await keys('key', key);
      if ((await focused.next((l) => l.startsWith(name), from, 15_000)) === null) return null;
      for (let count = 0; count !== focused.seen.length; ) {
        count = focused.seen.length;
        await pause(400);
      }
      return name === '' ? focused.seen.at(-1) : focused.seen.slice(from).find((l) => l.startsWith(name));
    };
    const until = async (key, name) => {
      for (let i = 0; i < 40; i += 1) {
        const now = await press(key);
        if (now === null) return `keys stopped reaching the page on the way to "${name}"`;
        if (now.startsWith(name)) return null;
      }
      return `40 presses of ${key} never reached "${name}"`;
    };
    const project = `Akte ${round}`;
    const location = path.join(work, 'projects');
    await mkdir(location);

    const steps = [
      () => until('Tab', 'push button | New project'),
      async () => ((await press('Return', 'entry | Project name')) === null ? 'Return did not open the dialog at its name' : null),
      async () => (await keys('type', '--delay', TYPING_DELAY_MS, project), null),
      // The location is typed at once, while Orca still reads the field the Tab
      // reached; the keys then take a few seconds to pass it (see the README).
      async () => (await keys('key', 'Tab'), await keys('type', '--delay', TYPING_DELAY_MS, location), await pause(KEYS_SETTLE_MS), null),
      () => until('Tab', 'push button | Create'),
      // The first Create is the review step; the second creates.
      async () => (await keys('key', 'Return'), await pause(500), await keys('key', 'Return'), null),
      async () =>
        (await traced.next((l) => /^window: workspace_create_quick_start (resolved|rejected)$/.test(l), 0, 30_000)) === 'window: workspace_create_quick_start resolved'
          ? null
          : 'the keys did not create the project within 30 s',
      () =>
        access(path.join(location, project)).then(
          () => null,
          () => `no project folder ${project} in ${location}`,
        ),
    ];
    for (const step of steps) {
      const fault = await step();
      if (fault === null) continue;
      const hung = (await readFile(orcaLog, 'utf8').catch(() => '')).split('\n').filter((l) => l.includes('appears to be hung'));
      const last = focused.seen.slice(-3).join(' / ');
      return `${fault}; last focus: ${last}; Orca: ${hung.length === 0 ? 'no call timed out' : `${hung.length} calls timed out ("${hung[0].trim()}")`}`;
    }
    return null;
  } finally {
    for (const p of procs.reverse()) await p.stop();
    await endProcessesWith(DAY_MARK, work);
    await screen.stop();
    await rm(work, { recursive: true, force: true });
  }
}

describe('the desktop window under Orca', () => {
  it(`fills and creates the quick-start project by keys, ${RUNS} days in a row, none hanging`, { skip: why ?? false, timeout: RUNS * 150_000 }, async (t) => {
    const faults = [];
    for (let round = 1; round <= RUNS; round += 1) {
      const fault = await quickStartDay(round);
      if (fault?.startsWith('skip: ')) return t.skip(fault.slice(6));
      if (fault !== null) faults.push(`day ${round}: ${fault}`);
    }
    assert.deepEqual(faults, []);
  });
});
