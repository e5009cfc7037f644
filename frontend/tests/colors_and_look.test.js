// @vitest-environment happy-dom
import { describe, expect, test } from 'vitest';
import { readable_text_color, status_ink_color } from '../src/popover/colors.js';
import { make_look_applier } from '../src/popover/look.js';

describe('status colours', () => {
  test.each([
    ['#000000', '#aeaeae'],
    ['#f59e0b', '#f59e0b'],
    ['#F59E0B', '#F59E0B'],
    ['red', 'red'],
    ['#abc', '#abc'],
  ])('readable text of %o is %o', (input, output) => {
    expect(readable_text_color(input)).toBe(output);
  });

  test('a dark saturated colour keeps its hue at lightness 0.75 inside the gamut', () => {
    const out = readable_text_color('#0000ff');
    expect(out).toMatch(/^#[0-9a-f]{6}$/);
    const [r, g, b] = [1, 3, 5].map((i) => parseInt(out.slice(i, i + 2), 16));
    expect(b).toBeGreaterThan(r);
    expect(b).toBeGreaterThan(g);
  });

  test.each([
    ['#ffffff', '#000000'],
    ['#000000', '#ffffff'],
    ['#757575', '#ffffff'],
    ['#767676', '#000000'],
    ['not a colour', '#ffffff'],
  ])('ink on %o is %o', (fill, ink) => {
    expect(status_ink_color(fill)).toBe(ink);
  });
});

describe('look', () => {
  function scheme(dark) {
    const listeners = [];
    const query = { matches: dark, addEventListener: (_, f) => listeners.push(f) };
    return {
      matchMedia: () => query,
      flip: (d) => {
        query.matches = d;
        listeners.forEach((f) => f());
      },
    };
  }
  const attrs = (root) =>
    Object.fromEntries(
      ['data-look', 'data-mode', 'data-theme', 'data-shade']
        .filter((n) => root.hasAttribute(n))
        .map((n) => [n, root.getAttribute(n)]),
    );

  test.each([
    [
      { name: 'sleek', mode: 'light' },
      { 'data-look': 'sleek', 'data-mode': 'light' },
    ],
    [
      { name: 'sleek', theme: 'sakura' },
      { 'data-look': 'sleek', 'data-mode': 'dark' },
    ],
    [{ theme: 'sakura', shade: 'chalk' }, { 'data-theme': 'sakura' }],
    [
      { theme: 'moonlit', shade: 'slate' },
      { 'data-theme': 'moonlit', 'data-shade': 'slate' },
    ],
    [{ theme: '"><b>', shade: 'ink' }, { 'data-shade': 'ink' }],
    [null, {}],
  ])('%o sets %o', (look, expected) => {
    const root = document.createElement('html');
    make_look_applier(root, scheme(true).matchMedia)(look);
    expect(attrs(root)).toEqual(expected);
  });

  test('sleek without a mode follows the system scheme; switching looks removes the other pair', () => {
    const root = document.createElement('html');
    const s = scheme(false);
    const apply = make_look_applier(root, s.matchMedia);
    apply({ theme: 'bamboo', shade: 'ink' });
    apply({ name: 'sleek' });
    expect(attrs(root)).toEqual({ 'data-look': 'sleek', 'data-mode': 'light' });
    s.flip(true);
    expect(attrs(root)).toEqual({ 'data-look': 'sleek', 'data-mode': 'dark' });
  });

  test('an unchanged look writes nothing', () => {
    const root = document.createElement('html');
    const apply = make_look_applier(root, scheme(true).matchMedia);
    apply({ theme: 'sumi' });
    const writes = [];
    new MutationObserver((m) => writes.push(...m)).observe(root, { attributes: true });
    apply({ theme: 'sumi' });
    return new Promise((done) => setTimeout(done, 0)).then(() => expect(writes).toEqual([]));
  });
});
