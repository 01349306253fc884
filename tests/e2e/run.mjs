// Runs the browser suite as one run of node's test runner: every test file
// here that shares nothing with the others (each starts its own program on a
// free port with its own data folder, and its own browser profile) side by
// side, then, one at a time, the files that need the machine to themselves,
// and last the check that nothing the suite started is still running. Each
// program of the run carries RUN_MARK in its environment, which is how that
// check finds them. The report is node's own, with one closing summary over
// all of it; the exit status is 1 when anything failed.
//
//   node tests/e2e/run.mjs        (TAVRINS_E2E_JOBS=<n> files side by side)
import { randomUUID } from 'node:crypto';
import { existsSync, readdirSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import path from 'node:path';
import { run } from 'node:test';
import { spec, tap } from 'node:test/reporters';
import { Readable } from 'node:stream';
import { pipeline } from 'node:stream/promises';
import { fileURLToPath } from 'node:url';
import { RUN_MARK, endProcessesWith } from './processes.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

// The files that run alone, and why. Keys and focus move on a virtual
// display's own clock there: a busy machine beside them is what makes a
// screen reader fall behind the keys.
const ALONE = new Map([
  ['webkit.test.mjs', 'the WebKitGTK walk on a virtual display'],
  ['screenreader.test.mjs', 'the desktop window, Orca and its speech on a virtual display'],
]);
const LAST = 'nothing-left.mjs';

const stale = [...ALONE.keys(), LAST].filter((name) => !existsSync(path.join(here, name)));
if (stale.length > 0) {
  console.error(`run.mjs: no such test file: ${stale.join(', ')}`);
  process.exit(2);
}

const files = readdirSync(here)
  .filter((name) => name.endsWith('.test.mjs'))
  .sort();
const sideBySide = files.filter((name) => !ALONE.has(name));
const alone = files.filter((name) => ALONE.has(name));
// A file holds a program and a browser of a few processes each, mostly
// waiting on one another: half the cores keep the machine answering.
const jobs = Number(process.env.TAVRINS_E2E_JOBS) || Math.max(2, Math.floor(availableParallelism() / 2));

const stages = [
  { names: sideBySide, concurrency: jobs },
  { names: alone, concurrency: 1 },
  { names: [LAST], concurrency: 1 },
];

process.env[RUN_MARK] = randomUUID();
// Stopped from outside, the run still ends what it started, also the
// programs that left the test files' process groups.
for (const name of ['SIGINT', 'SIGTERM', 'SIGHUP'])
  process.once(name, async () => {
    await endProcessesWith(RUN_MARK, process.env[RUN_MARK]);
    process.kill(process.pid, name);
  });

// What node prints at the end of a run, counted over all stages.
const SUMMARY = ['tests', 'suites', 'pass', 'fail', 'cancelled', 'skipped', 'todo'];

async function* suite(totals) {
  const started = performance.now();
  let number = 0;
  for (const { names, concurrency } of stages) {
    if (names.length === 0) continue;
    for await (const event of run({ files: names.map((name) => path.join(here, name)), concurrency })) {
      if (event.data?.nesting === 0) {
        // Each stage's own plan and summary give way to one over the whole run.
        if (event.type === 'test:plan') continue;
        const counted = event.type === 'test:diagnostic' ? /^(\w+) (\d+)$/.exec(event.data.message) : null;
        if (counted !== null && totals.has(counted[1])) {
          totals.set(counted[1], totals.get(counted[1]) + Number(counted[2]));
          continue;
        }
        if (event.type === 'test:diagnostic' && event.data.message.startsWith('duration_ms ')) continue;
        if (event.type === 'test:pass' || event.type === 'test:fail') {
          number += 1;
          yield { ...event, data: { ...event.data, testNumber: number } };
          continue;
        }
      }
      yield event;
    }
  }
  yield { type: 'test:plan', data: { nesting: 0, count: number } };
  for (const [name, count] of totals) yield { type: 'test:diagnostic', data: { nesting: 0, message: `${name} ${count}` } };
  yield { type: 'test:diagnostic', data: { nesting: 0, message: `duration_ms ${performance.now() - started}` } };
}

const totals = new Map(SUMMARY.map((name) => [name, 0]));
const reporter = process.stdout.isTTY ? new spec() : tap;
await pipeline(Readable.from(suite(totals)), reporter, process.stdout);
if (totals.get('fail') + totals.get('cancelled') > 0 || totals.get('tests') === 0) process.exitCode = 1;
