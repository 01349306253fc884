// The desktop window with a screen reader running, for the tests of it: Orca
// on a virtual display with its own session bus (the accessibility bus comes
// up on it when first asked for), the real tavrins window, a watcher of the
// focus over AT-SPI, and keys typed through the X server's test extension,
// as a keyboard types them, so that they pass through the toolkit's
// accessibility bridge and Orca as a user's keys do.
import { execFile } from 'node:child_process';
import { access, mkdir, readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { endProcessesWith, runMark } from './processes.mjs';
import { repoRoot } from './server.mjs';
import { child, onPath, pause, startDisplay } from './webkit.mjs';

const run = promisify(execFile);
export const binary = path.resolve(repoRoot, process.env.TAVRINS_BIN ?? 'build/apps/desktop/tavrins');
const watcher = path.join(repoRoot, 'tests/e2e/focus_watch.py');
// Orca and its AT-SPI bindings are Debian's, for Debian's Python.
const python = '/usr/bin/python3';
// Every program of a day carries its folder here, also those that leave its
// process groups: the bus's services, and the speech server Orca starts on
// first use, which outlives its socket and ignores SIGTERM.
const DAY_MARK = 'TAVRINS_E2E_DAY';

/** Why the window cannot be tried under Orca here, or null. */
export async function orcaMissing() {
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

/** Lines a child writes, kept whole, with a wait for the next one that matches. */
export function lines(stream) {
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
 * Ends the speech server that Orca started for the day under `work`, and
 * its voices: they outlive Orca and do not end on SIGTERM.
 */
async function endSpeechOf(work) {
  const socket = path.join(work, 'runtime', 'speech-dispatcher');
  const pids = (await readdir('/proc')).filter((name) => /^\d+$/.test(name));
  const read = (pid, file) => readFile(`/proc/${pid}/${file}`, 'utf8').catch(() => '');
  const servers = [];
  for (const pid of pids) if ((await read(pid, 'cmdline')).includes(socket)) servers.push(pid);
  const voices = [];
  // The parent is the fourth field of stat, after the name in parentheses.
  for (const pid of pids) if (servers.includes((await read(pid, 'stat')).split(') ')[1]?.split(' ')[1])) voices.push(pid);
  for (const pid of [...voices, ...servers]) {
    try {
      process.kill(Number(pid), 'SIGKILL');
    } catch {
      // Gone already.
    }
  }
}

/**
 * Starts a display, a bus, Orca, the focus watcher and the window on a
 * fresh data folder under `work`, and pushes each process onto `procs` for
 * the caller to stop in the reverse order. Answers the window's handles, or the text of what
 * could not start ("skip: …" where the window door was not built):
 * - focused: the focus watcher's lines ("role | name");
 * - traced: the window's trace of its calls ("window: <command> resolved");
 * - keys(...args): xdotool with those arguments;
 * - press(key, name): the key, then where the focus went (with `name`, the
 *   first line that starts with it), or null when none came in time;
 * - until(key, name): presses `key` until the focus reaches `name`; the fault, or null;
 * - end(): ends Orca and answers what its log tells: `said`, its utterances,
 *   and `hung`, the lines where it found a call of its own hung. Orca writes
 *   its log in blocks, and only an orderly end writes the last, so neither
 *   can be read while it runs.
 */
export async function windowUnderOrca(work, procs) {
  // Stopped last, once Orca is gone.
  procs.unshift({
    stop: async () => {
      await endSpeechOf(work);
      await endProcessesWith(DAY_MARK, work);
    },
  });
  const screen = await startDisplay();
  procs.push(screen);
  const bus = child('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    env: { ...process.env, [DAY_MARK]: work },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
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
  const orca = child('orca', ['--replace', '--debug-file', orcaLog], { env, stdio: 'ignore' });
  procs.push(orca);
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
  // One move may bring more than one focus line, so the last one is where the focus is.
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
  const log = () => readFile(orcaLog, 'utf8').catch(() => '');
  const exited = new Promise((resolve) => orca.proc.once('exit', resolve));
  let told = null;
  const end = () =>
    (told ??= (async () => {
      orca.proc.kill('SIGTERM');
      await Promise.race([exited, pause(15_000)]);
      const text = await log();
      return {
        said: [...text.matchAll(/SPEECH OUTPUT: '(.*)'\{/g)].map((m) => m[1]),
        hung: text.split('\n').filter((l) => /appears to be hung|something has hung/.test(l)),
      };
    })());
  return { focused, traced, keys, press, until, end };
}
