import { readFileSync, readdirSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

// The slices are the modules ./state composes. Each knows only its own state,
// so none may import ./state or another slice: that would bring back the
// circle in which every slice depended on the whole page.
const folder = new URL('./', import.meta.url);

/** The modules of this folder that `module` imports, named without './' and '.ts'. */
function localImports(module: string): string[] {
  const text = readFileSync(new URL(`${module}.ts`, folder), 'utf8');
  const named = [...text.matchAll(/(?:\bfrom\s+|\bimport\s*\(?\s*)['"]\.\/([^'"]+)['"]/g)].map((m) => m[1]!.replace(/\.(ts|js)$/, ''));
  return [...new Set(named)];
}

const modules = readdirSync(folder)
  .filter((f) => f.endsWith('.ts') && !f.endsWith('.test.ts'))
  .map((f) => f.slice(0, -'.ts'.length));
const slices = localImports('state');

describe('page slices', () => {
  it('are modules of this folder, every part of the page with its own data among them', () => {
    expect(modules).toEqual(expect.arrayContaining(slices));
    expect(slices).toEqual(expect.arrayContaining(['customize', 'files', 'packets', 'runs', 'table', 'team', 'workspaces']));
  });

  it.each(slices)('%s imports neither ./state nor another slice', (slice) => {
    expect(localImports(slice).filter((m) => m === 'state' || slices.includes(m))).toEqual([]);
  });
});
