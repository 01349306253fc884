// Starts `tavrins --serve --port 0` in a throwaway home and hands back its
// address and token. Every wait is for the event itself, bounded by the
// patience, so a broken build fails the run instead of hanging it.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { PATIENCE_MS } from './patience.mjs';
import { child as start } from './processes.mjs';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

const binary = path.resolve(repoRoot, process.env.TAVRINS_BIN ?? 'build/apps/desktop/tavrins');
const readyLine = /^tavrins: serving (http:\/\/127\.0\.0\.1:(\d+)\/)#token=(\S+)$/m;

/**
 * A given `home` is the caller's, to start again on the same data folder: it
 * is used as it is and left behind by `stop`. A given `port` starts it again
 * where a page that is still open expects it.
 */
export async function startServer({ env: extraEnv = {}, home: givenHome = null, port = 0 } = {}) {
  const home = givenHome ?? (await mkdtemp(path.join(tmpdir(), 'tavrins-e2e-')));
  const env = { ...process.env, ...extraEnv, HOME: path.join(home, 'home'), XDG_DATA_HOME: path.join(home, 'data') };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const program = start(binary, ['--serve', '--port', String(port)], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const child = program.proc;

  let stdout = '';
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });

  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ready line within ${PATIENCE_MS} ms; stderr: ${stderr}`)), PATIENCE_MS);
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      const m = readyLine.exec(stdout);
      if (!m) return;
      clearTimeout(timer);
      resolve({ url: `${m[1]}#token=${m[3]}`, origin: m[1].slice(0, -1), port: Number(m[2]), token: m[3] });
    });
    child.once('error', (error) => {
      clearTimeout(timer);
      reject(new Error(`cannot start ${binary}: ${error.message}`));
    });
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`${binary} ended (${code ?? signal}) before serving; stderr: ${stderr}`));
    });
  });

  async function stop() {
    await program.stop();
    if (givenHome === null) await rm(home, { recursive: true, force: true });
  }

  try {
    return { ...(await ready), home, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}
