// Debian's Firefox ESR through puppeteer-core over WebDriver BiDi, one
// throwaway profile per page, beside the chromium of browser.mjs. Where the
// browser is missing, `firefoxMissing` says why, for the test to skip.
import { access } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import { PATIENCE_MS } from './patience.mjs';
import { repoRoot } from './server.mjs';

export const FIREFOX = '/usr/bin/firefox-esr';

// puppeteer-core is installed with the page's packages in ui/.
const puppeteer = createRequire(path.join(repoRoot, 'ui/package.json'))('puppeteer-core');

/** Why Firefox cannot be driven here, or null. */
export function firefoxMissing() {
  return access(FIREFOX).then(
    () => null,
    () => `${FIREFOX} is not installed (Debian package firefox-esr)`,
  );
}

/** Runs `body(page)` in a fresh headless Firefox of the window's size and closes it afterwards. */
export async function withFirefoxPage(body, { width = 1366, height = 768 } = {}) {
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: FIREFOX,
    protocol: 'webDriverBiDi',
    headless: true,
    timeout: PATIENCE_MS,
    // No update, telemetry or first-run page reaches for the network.
    extraPrefsFirefox: { 'app.update.enabled': false, 'datareporting.policy.dataSubmissionEnabled': false, 'browser.aboutwelcome.enabled': false },
  });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width, height });
    page.setDefaultTimeout(PATIENCE_MS);
    return await body(page);
  } finally {
    await browser.close();
  }
}
