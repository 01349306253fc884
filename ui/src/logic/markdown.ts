// A small markdown reader for chat replies. It produces a tree, never HTML:
// the page turns the tree into elements, so text from a run can never
// become markup.

export type Inline =
  | { type: 'text'; text: string }
  | { type: 'code'; text: string }
  | { type: 'bold'; children: Inline[] }
  | { type: 'em'; children: Inline[] }
  | { type: 'link'; text: string; href: string | null };

export type MdBlock =
  | { type: 'code'; lang: string; text: string }
  | { type: 'heading'; level: 1 | 2 | 3; children: Inline[] }
  | { type: 'list'; ordered: boolean; items: Inline[][] }
  | { type: 'paragraph'; children: Inline[] };

const LIVE_PROTOCOLS = new Set(['http:', 'https:', 'mailto:']);

/** The page's own address, which a target without a scheme is read against. */
function pageAddress(): string {
  return globalThis.document?.baseURI ?? 'http://localhost/';
}

/**
 * A target opens outside the page only with a safe scheme, or with none at
 * all (then it is read against the page's address). It is judged as the
 * browser reads it, by the browser's own URL parser: that parser drops
 * leading control characters and blanks and every tab and line break, so a
 * text test would pass "\u0001javascript:" as a target without a scheme
 * while the browser opened it as script. The live target is the address the
 * parser made, so what the link opens is exactly what was judged.
 */
export function liveLinkTarget(target: string, base: string = pageAddress()): string | null {
  let url: URL;
  try {
    url = new URL(target, base);
  } catch {
    return null;
  }
  return LIVE_PROTOCOLS.has(url.protocol) ? url.href : null;
}

const INLINE = /`([^`]+)`|\*\*(.+?)\*\*|\[([^\]]+)\]\(([^)\s]*)\)|\*([^*]+)\*|_([^_]+)_/;

export function parseInline(text: string): Inline[] {
  const out: Inline[] = [];
  let rest = text;
  while (rest !== '') {
    const m = INLINE.exec(rest);
    if (!m) {
      out.push({ type: 'text', text: rest });
      break;
    }
    if (m.index > 0) out.push({ type: 'text', text: rest.slice(0, m.index) });
    if (m[1] !== undefined) out.push({ type: 'code', text: m[1] });
    else if (m[2] !== undefined) out.push({ type: 'bold', children: parseInline(m[2]) });
    else if (m[3] !== undefined) out.push({ type: 'link', text: m[3], href: liveLinkTarget(m[4] ?? '') });
    else out.push({ type: 'em', children: parseInline(m[5] ?? m[6] ?? '') });
    rest = rest.slice(m.index + m[0].length);
  }
  return out;
}

const HEADING = /^(#{1,6})\s+(.*)$/;
const BULLET = /^\s*[-*]\s+(.*)$/;
const NUMBERED = /^\s*\d+\.\s+(.*)$/;
const FENCE = /^\s*```(.*)$/;

export function parseMarkdown(source: string): MdBlock[] {
  const lines = source.replace(/\r\n?/g, '\n').split('\n');
  const blocks: MdBlock[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i] as string;
    const fence = FENCE.exec(line);
    if (fence) {
      const body: string[] = [];
      i += 1;
      while (i < lines.length && !FENCE.test(lines[i] as string)) body.push(lines[i++] as string);
      i += 1;
      blocks.push({ type: 'code', lang: (fence[1] ?? '').trim(), text: body.join('\n') });
      continue;
    }
    if (line.trim() === '') {
      i += 1;
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      const level = Math.min(3, (heading[1] ?? '#').length) as 1 | 2 | 3;
      blocks.push({ type: 'heading', level, children: parseInline((heading[2] ?? '').trim()) });
      i += 1;
      continue;
    }
    const listKind = BULLET.test(line) ? false : NUMBERED.test(line) ? true : null;
    if (listKind !== null) {
      const pattern = listKind ? NUMBERED : BULLET;
      const items: Inline[][] = [];
      let m: RegExpExecArray | null;
      while (i < lines.length && (m = pattern.exec(lines[i] as string))) {
        items.push(parseInline((m[1] ?? '').trim()));
        i += 1;
      }
      blocks.push({ type: 'list', ordered: listKind, items });
      continue;
    }
    const para: string[] = [];
    while (i < lines.length) {
      const l = lines[i] as string;
      if (l.trim() === '' || FENCE.test(l) || HEADING.test(l) || BULLET.test(l) || NUMBERED.test(l)) break;
      para.push(l.trim());
      i += 1;
    }
    blocks.push({ type: 'paragraph', children: parseInline(para.join(' ')) });
  }
  return blocks;
}
