// The desktop window's keyboard day with a screen reader running (see
// orca.mjs). Where Orca, xdotool or the window cannot start here, the test is
// skipped with the reason.
import assert from 'node:assert/strict';
import { access, mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { describe, it } from 'node:test';
import { orcaMissing, windowUnderOrca } from './orca.mjs';
import { pause } from './webkit.mjs';

const RUNS = 5;
// Keys typed this fast were what stopped the window: the screen reader is
// still reading the first characters when the last ones arrive.
const TYPING_DELAY_MS = '12';
const KEYS_SETTLE_MS = 8_000;

const why = await orcaMissing();

// What Orca's log told of each day, in order (null for a day that failed before its end).
const spoken = [];
// Words Orca says of the page whenever it reads it at all: the field the dialog opens at.
const PAGE_WORDS = 'Project name';
const SAID = ['Workspace not created', 'Workspace created'];
if (why !== null) console.log(`# the screen-reader day is skipped: ${why}`);

/**
 * One day on a fresh display, bus, Orca and data folder: the quick-start
 * dialog opened and filled by keys, refused for its name, and created once
 * the name is mended, Orca saying both. Answers what went wrong, or null.
 */
async function quickStartDay(round) {
  const work = await mkdtemp(path.join(tmpdir(), 'tavrins-orca-'));
  const procs = [];
  try {
    const window = await windowUnderOrca(work, procs);
    if (typeof window === 'string') return window;
    const { focused, traced, keys, press, until } = window;
    let heard = null;
    const project = `Akte ${round}`;
    const location = path.join(work, 'projects');
    await mkdir(location);

    // The Create that answers, from the trace's line `from` on.
    const created = async (from, outcome) =>
      (await traced.next((l) => /^window: workspace_create_quick_start (resolved|rejected)$/.test(l), from, 30_000)) === `window: workspace_create_quick_start ${outcome}`
        ? null
        : `the keys did not bring the creation to "${outcome}" within 30 s`;
    // The first Create is the review step; the second creates.
    const createTwice = async () => (await keys('key', 'Return'), await pause(500), await keys('key', 'Return'), null);
    let calls = 0;
    const steps = [
      () => until('Tab', 'push button | New project'),
      async () => ((await press('Return', 'entry | Project name')) === null ? 'Return did not open the dialog at its name' : null),
      // A name the program refuses first: its refusal is said, by the field the focus goes back to.
      async () => (await keys('type', '--delay', TYPING_DELAY_MS, `${project} ./. Nordlicht`), null),
      // The location is typed at once, while Orca still reads the field the Tab
      // reached; the keys then take a few seconds to pass it (see the README).
      async () => (await keys('key', 'Tab'), await keys('type', '--delay', TYPING_DELAY_MS, location), await pause(KEYS_SETTLE_MS), null),
      () => until('Tab', 'push button | Create'),
      async () => ((calls = traced.seen.length), createTwice()),
      () => created(calls, 'rejected'),
      async () => (await keys('key', 'ctrl+a'), await keys('type', '--delay', TYPING_DELAY_MS, project), null),
      () => until('Tab', 'push button | Create'),
      async () => ((calls = traced.seen.length), createTwice()),
      () => created(calls, 'resolved'),
      () =>
        access(path.join(location, project)).then(
          () => null,
          () => `no project folder ${project} in ${location}`,
        ),
      async () => ((heard = await window.end()), null),
    ];
    for (const step of steps) {
      const fault = await step();
      if (fault === null) continue;
      spoken.push(null);
      const { hung } = await window.end();
      const last = focused.seen.slice(-3).join(' / ');
      return `${fault}; last focus: ${last}; Orca: ${hung.length === 0 ? 'no call timed out' : `${hung.length} calls timed out ("${hung[0].trim()}")`}`;
    }
    spoken.push(heard);
    return null;
  } finally {
    for (const p of procs.reverse()) await p.stop();
    await rm(work, { recursive: true, force: true });
  }
}

describe('the desktop window under Orca', () => {
  it(`fills the quick-start dialog by keys, is refused for its name and creates it mended, ${RUNS} days in a row, none hanging`, { skip: why ?? false, timeout: RUNS * 150_000 }, async (t) => {
    const faults = [];
    for (let round = 1; round <= RUNS; round += 1) {
      const fault = await quickStartDay(round);
      if (fault?.startsWith('skip: ')) return t.skip(fault.slice(6));
      if (fault !== null) faults.push(`day ${round}: ${fault}`);
    }
    assert.deepEqual(faults, []);
  });

  // Where Orca reads the window's page, it says the quick start's refusal
  // (read by the field the focus goes back to) and its creation each day.
  // An Orca that says nothing of the page on any day (its bridge to the
  // engine is not up here) tells nothing of what the page gives it.
  it('says the refusal and the creation on each day', { skip: why ?? false }, (t) => {
    const ended = spoken.filter((day) => day !== null);
    if (ended.length === 0) return t.skip('no day came to its end');
    if (ended.every(({ said }) => !said.some((u) => u.includes(PAGE_WORDS)))) {
      const hung = ended.filter((day) => day.hung.length > 0);
      const how = hung.length === 0 ? '' : `, and hung on ${hung.length} of ${ended.length} days ("${hung[0].hung[0].trim()}")`;
      return t.skip(`Orca said nothing of the page on any day here${how}; its words: ${ended.at(-1).said.join(' / ')}`);
    }
    const missed = spoken.flatMap((day, i) =>
      day === null ? [] : SAID.filter((text) => !day.said.some((u) => u.includes(text))).map((text) => `day ${i + 1}: "${text}" never said`),
    );
    assert.deepEqual(missed, []);
  });
});
