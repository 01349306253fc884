import { describe, expect, it } from 'vitest';
import { contrastRatio, flatten, over, parseColor } from './contrast';
import type { Rgba } from './contrast';

const rgb = (text: string): Rgba => {
  const c = parseColor(text);
  if (c === null) throw new Error(`unreadable colour ${text}`);
  return c;
};

describe('parseColor', () => {
  it.each([
    ['#fff', { r: 255, g: 255, b: 255, a: 1 }],
    ['#201e1d', { r: 32, g: 30, b: 29, a: 1 }],
    ['#00000080', { r: 0, g: 0, b: 0, a: 128 / 255 }],
    ['rgb(36, 34, 33)', { r: 36, g: 34, b: 33, a: 1 }],
    ['rgba(0, 0, 0, 0.55)', { r: 0, g: 0, b: 0, a: 0.55 }],
    ['rgb(0 0 0 / 40%)', { r: 0, g: 0, b: 0, a: 0.4 }],
    ['transparent', { r: 0, g: 0, b: 0, a: 0 }],
  ])('%s', (text, colour) => {
    expect(parseColor(text)).toEqual(colour);
  });

  it.each(['', 'red', '#12345', 'hsl(0, 0%, 0%)', 'rgb(1, 2)'])('refuses %j', (text) => {
    expect(parseColor(text)).toBeNull();
  });
});

describe('contrastRatio', () => {
  it.each([
    ['#000000', '#ffffff', 21],
    ['#777777', '#777777', 1],
    // The composer's send button as it shipped: dark text on the panel.
    ['#242221', '#201e1d', 1.05],
    ['#242221', '#e5e3e0', 12.37],
    ['#8d8a89', '#322f2d', 3.88],
  ])('%s on %s is %d:1', (fg, bg, ratio) => {
    expect(contrastRatio(rgb(fg), rgb(bg))).toBeCloseTo(ratio, 2);
  });

  it('does not depend on the order of the colours', () => {
    expect(contrastRatio(rgb('#d3d1cf'), rgb('#141211'))).toBe(contrastRatio(rgb('#141211'), rgb('#d3d1cf')));
  });
});

describe('layering', () => {
  it('lays a translucent colour over what is behind it', () => {
    expect(over(rgb('rgba(0, 0, 0, 0.5)'), rgb('#ffffff'))).toEqual({ r: 127.5, g: 127.5, b: 127.5, a: 1 });
  });

  it('a transparent layer leaves the base as it is', () => {
    expect(flatten([rgb('transparent'), rgb('transparent')], rgb('#141211'))).toEqual(rgb('#141211'));
  });

  it('the front layer wins when it is opaque', () => {
    expect(flatten([rgb('#e5e3e0'), rgb('rgba(0, 0, 0, 0.5)')], rgb('#141211'))).toEqual(rgb('#e5e3e0'));
  });
});
