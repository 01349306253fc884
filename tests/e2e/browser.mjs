// Headless Debian chromium through playwright-core, one throwaway profile per page.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { request } from 'node:http';
import { repoRoot } from './server.mjs';

// playwright-core is installed with the page's packages in ui/.
const { chromium } = createRequire(path.join(repoRoot, 'ui/package.json'))('playwright-core');

export const artifactsDir = path.join(repoRoot, 'tests/e2e/artifacts');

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

/** Runs `body(page)` in a fresh browser and closes everything afterwards. */
export async function withPage(body) {
  const profile = await mkdtemp(path.join(tmpdir(), 'tavrins-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: chromiumArgs,
    // A desktop window draws its scrollbars; headless hides them unless told otherwise,
    // and then neither layouts nor screenshots show what a user sees.
    ignoreDefaultArgs: ['--hide-scrollbars'],
    timeout: 30_000,
    viewport: { width: 1400, height: 900 },
  });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    page.setDefaultTimeout(15_000);
    return await body(page);
  } finally {
    await context.close();
    await rm(profile, { recursive: true, force: true });
  }
}

export async function screenshot(page, name) {
  await mkdir(artifactsDir, { recursive: true });
  await page.screenshot({ path: path.join(artifactsDir, name), fullPage: true });
}

/** One raw call to the serve front door: status code and body text. */
export function post(server, headers, body) {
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

/** Calls a command with the page's token; the parsed {resolved} or {rejected} answer. */
export async function command(server, cmd, args = null) {
  const reply = await post(server, { 'X-Tavrins-Token': server.token }, { cmd, args, window: 'main' });
  return JSON.parse(reply.text);
}

/**
 * Fails unless the backend serves every named command. A malformed request
 * is enough to tell: a served command rejects it on its own terms, an
 * unknown one with "Command … not found".
 */
export async function assertServed(server, names) {
  for (const name of names) {
    const reply = await command(server, name, { req: [] });
    const missing = typeof reply.rejected === 'string' && /Command \S+ not found/.test(reply.rejected);
    assert.ok(!missing, `the page needs ${name}, which the backend does not serve: ${reply.rejected}`);
  }
}

/** Creates a quick-start project called `name` under `parent` from the library's "New project". */
export async function quickStart(page, parent, name) {
  await page.getByRole('button', { name: 'New project' }).click();
  const dialog = page.getByRole('dialog', { name: 'Create project' });
  await dialog.getByPlaceholder('My project').fill(name);
  await dialog.getByPlaceholder('Choose where to create the project').fill(parent);
  await dialog.getByRole('button', { name: 'Create', exact: true }).click();
  await page.getByTestId('notice').getByText('Review step ready').waitFor();
  await dialog.getByRole('button', { name: 'Create', exact: true }).click();
  await page.getByTestId('notice').getByText('Workspace created').waitFor();
}
