// A local update endpoint with its own certificate: its manifest offers a
// newer version, whose package download fails with a 404. Handing its
// environment to startServer makes the page show the update prompt.
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { promisify } from 'node:util';
import { startServer } from './server.mjs';

export async function startUpdateEndpoint({ version = '99.0.0', notes = 'Faster review' } = {}) {
  const certs = await mkdtemp(path.join(tmpdir(), 'tavrins-update-'));
  const cert = path.join(certs, 'cert.pem');
  const key = path.join(certs, 'key.pem');
  await promisify(execFile)('openssl', [
    'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '1',
    '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', '-addext', 'basicConstraints=critical,CA:TRUE',
    '-keyout', key, '-out', cert,
  ]);
  const server = createServer({ cert: await readFile(cert), key: await readFile(key) }, (req, res) => {
    const base = `https://127.0.0.1:${server.address().port}`;
    if (req.url === '/stable/latest.json') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ version, notes, url: `${base}/pkg`, signature: 'c2ln' }));
      return;
    }
    res.writeHead(404);
    res.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    env: {
      TAVRINS_UPDATE_ENDPOINT: `https://127.0.0.1:${server.address().port}/stable/latest.json`,
      TAVRINS_UPDATE_CA_FILE: cert,
    },
    async stop() {
      await new Promise((resolve) => server.close(resolve));
      await rm(certs, { recursive: true, force: true });
    },
  };
}

/**
 * Starts tavrins against a fresh update endpoint before the suite's tests
 * and stops both after them; the answer's `server` is set once started.
 */
export function serverWithUpdate() {
  const started = { server: null, updates: null };
  before(async () => {
    started.updates = await startUpdateEndpoint();
    started.server = await startServer({ env: started.updates.env });
  });
  after(async () => {
    await started.server?.stop();
    await started.updates?.stop();
  });
  return started;
}
