import assert from 'node:assert/strict';
import { request } from 'node:http';
import { mkdtemp, rm } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { repoRoot, startServer } from './server.mjs';

// playwright-core is installed with the page's packages in ui/.
const { chromium } = createRequire(path.join(repoRoot, 'ui/package.json'))('playwright-core');

const chromiumArgs = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--disable-quic',
];

function post(server, headers, body) {
  return new Promise((resolve, reject) => {
    const req = request(
      {
        host: '127.0.0.1',
        port: server.port,
        path: '/__bridge/invoke',
        method: 'POST',
        headers: { 'Content-Type': 'application/json', ...headers },
        timeout: 10_000,
      },
      (res) => {
        let text = '';
        res.setEncoding('utf8');
        res.on('data', (chunk) => {
          text += chunk;
        });
        res.on('end', () => resolve({ status: res.statusCode, text }));
      },
    );
    req.on('timeout', () => req.destroy(new Error('request timed out')));
    req.on('error', reject);
    req.end(JSON.stringify(body));
  });
}

const sessionCall = { cmd: 'auth_session_boundary', args: null, window: 'main' };

describe('serve front door', { timeout: 90_000 }, () => {
  let server;

  before(async () => {
    server = await startServer();
  });

  after(async () => {
    await server?.stop();
  });

  it('renders the session boundary in the page', { timeout: 60_000 }, async () => {
    const profile = await mkdtemp(path.join(tmpdir(), 'tavrins-chromium-'));
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: chromiumArgs,
      timeout: 30_000,
    });
    try {
      const page = context.pages()[0] ?? (await context.newPage());
      page.setDefaultTimeout(15_000);
      await page.goto(server.url);
      const boundary = page.getByTestId('session-boundary');
      await boundary.getByText('Local user', { exact: true }).waitFor();
      assert.match(await boundary.innerText(), /ready/);
      assert.equal(await page.title(), 'tavrins');
    } finally {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    }
  });

  it('answers calls only with the token and from its own origin', { timeout: 30_000 }, async () => {
    const allowed = await post(server, { 'X-Tavrins-Token': server.token }, sessionCall);
    assert.equal(allowed.status, 200);
    assert.equal(JSON.parse(allowed.text).resolved.localActivePrincipal.displayLabel, 'Local user');

    assert.equal((await post(server, {}, sessionCall)).status, 401);
    assert.equal((await post(server, { 'X-Tavrins-Token': 'not-the-token' }, sessionCall)).status, 401);

    const foreign = await post(server, { 'X-Tavrins-Token': server.token, Origin: 'http://evil.example' }, sessionCall);
    assert.equal(foreign.status, 403);
  });
});
