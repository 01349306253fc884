// The engine of the desktop window, WebKitGTK, driven through its WebDriver
// (WebKitWebDriver with MiniBrowser) on a virtual X display. Where the
// machine lacks any of the three, `webkitMissing` says which.
import { access, constants } from 'node:fs/promises';
import { createServer } from 'node:net';
import path from 'node:path';
import { PATIENCE_MS } from './patience.mjs';
import { child } from './processes.mjs';

export { child };

const BROWSERS = ['/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser', '/usr/lib/aarch64-linux-gnu/webkit2gtk-4.1/MiniBrowser', '/usr/libexec/webkit2gtk-4.1/MiniBrowser'];

async function executable(file) {
  return access(file, constants.X_OK).then(
    () => true,
    () => false,
  );
}

export async function onPath(name) {
  for (const dir of (process.env.PATH ?? '').split(':')) if (dir !== '' && (await executable(path.join(dir, name)))) return true;
  return false;
}

async function browserBinary() {
  for (const file of BROWSERS) if (await executable(file)) return file;
  return null;
}

/** Why the WebKitGTK walk cannot run here, or null when it can. */
export async function webkitMissing() {
  if (!(await onPath('WebKitWebDriver'))) return 'WebKitWebDriver is not installed (Debian package webkit2gtk-driver)';
  if (!(await onPath('Xvfb'))) return 'Xvfb is not installed (Debian package xvfb)';
  if ((await browserBinary()) === null) return 'MiniBrowser of WebKitGTK 4.1 is not installed (Debian package libwebkit2gtk-4.1-0)';
  return null;
}

const freePort = () =>
  new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });

export const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** A virtual display: its number, read from the server itself once it listens. */
export async function startDisplay() {
  const x = child('Xvfb', ['-displayfd', '3', '-screen', '0', '1400x900x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const display = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`Xvfb named no display within ${PATIENCE_MS / 1000} s`)), PATIENCE_MS);
    let text = '';
    x.proc.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(`:${text.trim()}`);
      }
    });
    x.proc.once('exit', () => reject(new Error('Xvfb ended before it named a display')));
  });
  return { display, stop: x.stop };
}

/**
 * Runs `body(driver)` in a fresh MiniBrowser session and ends the browser,
 * its driver and the display afterwards. The driver offers what the walks
 * need: go(url), run(fn, ...args) (a function run in the page, its answer
 * given back), waitFor(fn, ...args) (until its answer is true), setSize.
 */
export async function withWebKit(body) {
  const screen = await startDisplay();
  const port = await freePort();
  const driver = child('WebKitWebDriver', [`--port=${port}`], { env: { ...process.env, DISPLAY: screen.display }, stdio: 'ignore' });
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, where, payload) => {
    const reply = await fetch(`${base}${where}`, { method, headers: { 'Content-Type': 'application/json' }, body: payload === undefined ? undefined : JSON.stringify(payload) });
    const answer = await reply.json();
    if (!reply.ok) throw new Error(`WebDriver ${method} ${where}: ${answer.value?.error}: ${answer.value?.message}`);
    return answer.value;
  };
  let session = null;
  try {
    // The driver answers nothing until it listens: it is asked until it says it is ready.
    const listening = Date.now() + PATIENCE_MS;
    while (!(await call('GET', '/status').then((s) => s.ready, () => false))) {
      if (Date.now() > listening) throw new Error(`WebKitWebDriver did not start within ${PATIENCE_MS / 1000} s`);
      await pause(200);
    }
    const started = await call('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: await browserBinary(), args: ['--automation'] } } },
    });
    session = `/session/${started.sessionId}`;
    const run = (fn, ...args) => call('POST', `${session}/execute/sync`, { script: `return (${fn}).apply(null, arguments);`, args });
    const api = {
      go: (url) => call('POST', `${session}/url`, { url }),
      run,
      async waitFor(fn, ...args) {
        const until = Date.now() + PATIENCE_MS;
        while (!(await run(fn, ...args))) {
          if (Date.now() > until) throw new Error(`waited ${PATIENCE_MS / 1000} s in WebKitGTK for ${String(fn).slice(0, 120)}`);
          await pause(100);
        }
      },
      setSize: (width, height) => call('POST', `${session}/window/rect`, { width, height }),
    };
    return await body(api);
  } finally {
    if (session !== null) await call('DELETE', session).catch(() => undefined);
    await driver.stop();
    await screen.stop();
  }
}
