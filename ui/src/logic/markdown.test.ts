import { describe, expect, it } from 'vitest';
import { liveLinkTarget, parseInline, parseMarkdown } from './markdown';

describe('markdown', () => {
  it('reads fences, headings, lists and paragraphs', () => {
    const md = '#### Deep\n\nfirst line\nsecond line\n- a\n* b\n1. one\n2. two\n```ts\nconst x = 1;\n```';
    expect(parseMarkdown(md)).toEqual([
      { type: 'heading', level: 3, children: [{ type: 'text', text: 'Deep' }] },
      { type: 'paragraph', children: [{ type: 'text', text: 'first line second line' }] },
      { type: 'list', ordered: false, items: [[{ type: 'text', text: 'a' }], [{ type: 'text', text: 'b' }]] },
      { type: 'list', ordered: true, items: [[{ type: 'text', text: 'one' }], [{ type: 'text', text: 'two' }]] },
      { type: 'code', lang: 'ts', text: 'const x = 1;' },
    ]);
  });

  it('reads inline code, bold, emphasis and links', () => {
    expect(parseInline('see `a*b` **big** _x_ [doc](https://e.org/a) [bad](javascript:alert(1))')).toEqual([
      { type: 'text', text: 'see ' },
      { type: 'code', text: 'a*b' },
      { type: 'text', text: ' ' },
      { type: 'bold', children: [{ type: 'text', text: 'big' }] },
      { type: 'text', text: ' ' },
      { type: 'em', children: [{ type: 'text', text: 'x' }] },
      { type: 'text', text: ' ' },
      { type: 'link', text: 'doc', href: 'https://e.org/a' },
      { type: 'text', text: ' ' },
      { type: 'link', text: 'bad', href: null },
      { type: 'text', text: ')' },
    ]);
  });

  it.each([
    ['https://a.b', 'https://a.b'],
    ['HTTP://a.b', 'HTTP://a.b'],
    ['mailto:x@y.z', 'mailto:x@y.z'],
    ['docs/readme.md', 'docs/readme.md'],
    ['javascript:alert(1)', null],
    ['file:///etc/passwd', null],
    ['data:text/html,x', null],
  ])('link target %s is live as %s', (target, live) => expect(liveLinkTarget(target)).toBe(live));

  it('keeps markup characters of the text as text', () => {
    expect(parseMarkdown('<img src=x onerror=alert(1)>')).toEqual([
      { type: 'paragraph', children: [{ type: 'text', text: '<img src=x onerror=alert(1)>' }] },
    ]);
  });
});
