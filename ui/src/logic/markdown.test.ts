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

  const page = 'http://127.0.0.1:1421/';
  it.each([
    ['https://a.b', 'https://a.b/'],
    ['HtTpS://a.b/x', 'https://a.b/x'],
    ['mailto:x@y.z', 'mailto:x@y.z'],
    ['  https://a.b', 'https://a.b/'],
    ['docs/readme.md', `${page}docs/readme.md`],
    ['javascript:alert(1)', null],
    ['JaVaScRiPt:alert(1)', null],
    ['\u0001javascript:alert(1)', null],
    ['\u001fjavascript:alert(1)', null],
    ['\u0000 javascript:alert(1)', null],
    ['java\tscript:alert(1)', null],
    ['java\nscript:alert(1)', null],
    ['java\r\nscript:alert(1)', null],
    ['vbscript:msgbox(1)', null],
    ['VBScript:msgbox(1)', null],
    ['data:text/html,<script>alert(1)</script>', null],
    ['file:///etc/passwd', null],
    ['https://[bad', null],
    // An entity is not decoded: the target stays a path beside the page.
    ['javascript&colon;alert(1)', `${page}javascript&colon;alert(1)`],
    ['&#106;avascript:alert(1)', `${page}&#106;avascript:alert(1)`],
    // A control character inside the scheme makes it no scheme, and the
    // browser reads it so too: a path, escaped.
    ['java\u0001script:alert(1)', `${page}java%01script:alert(1)`],
  ])('link target %j is live as %s', (target, live) => expect(liveLinkTarget(target, page)).toBe(live));

  it('keeps markup characters of the text as text', () => {
    expect(parseMarkdown('<img src=x onerror=alert(1)>')).toEqual([
      { type: 'paragraph', children: [{ type: 'text', text: '<img src=x onerror=alert(1)>' }] },
    ]);
  });
});
