const BINARY_EXTENSIONS = new Set(['png', 'jpg', 'jpeg', 'gif', 'pdf', 'zip', 'dmg', 'ico', 'icns']);

/** A path typed or picked on any system: trimmed, with slashes only. */
export function normalisePath(path: string): string {
  return path.trim().replace(/\\/g, '/');
}

export function lastSegment(path: string): string {
  return treeName(normalisePath(path));
}

/**
 * The name a path of the file tree ends in. The tree separates with "/"
 * alone: a "\" is a character of a name there, so "a\b.txt" is one file.
 */
export function treeName(treePath: string): string {
  const parts = treePath.split('/').filter((p) => p !== '');
  return parts[parts.length - 1] ?? '';
}

export function isBinaryPath(path: string): boolean {
  const m = /\.([^./]+)$/.exec(path);
  return m !== null && BINARY_EXTENSIONS.has((m[1] ?? '').toLowerCase());
}

export function fileTabId(path: string): string {
  return `file:${path}`;
}

const NAMED_BADGES: Record<string, string> = {
  'package.json': 'npm',
  'readme.md': 'i',
  license: '§',
  makefile: 'mk',
  dockerfile: 'dk',
  '.gitignore': 'git',
};

const EXTENSION_BADGES: Record<string, string> = {
  ts: 'TS',
  tsx: 'TS',
  js: 'JS',
  jsx: 'JS',
  mjs: 'JS',
  json: '{}',
  md: 'MD',
  toml: 'TM',
  yaml: 'YM',
  yml: 'YM',
  css: 'CS',
  html: '<>',
  txt: 'TX',
  docx: 'W',
  pdf: 'PDF',
  csv: 'CSV',
  png: 'IMG',
  jpg: 'IMG',
  jpeg: 'IMG',
  gif: 'IMG',
};

/** The small type badge of a file: by a few well-known names, else by extension. */
export function fileBadge(name: string): string {
  const lower = name.toLowerCase();
  const named = NAMED_BADGES[lower];
  if (named !== undefined) return named;
  const m = /\.([^.]+)$/.exec(lower);
  return (m && EXTENSION_BADGES[m[1] ?? '']) ?? '·';
}
