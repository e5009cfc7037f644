// @vitest-environment happy-dom
import { describe, expect, test, vi } from 'vitest';
import { make_element, make_icon, mark_url, set_style_property } from '../src/shared/tokens.js';

describe('make_element', () => {
  test('attribute values', () => {
    const click = vi.fn();
    const el = make_element('div', {
      hidden: false,
      title: undefined,
      disabled: true,
      width: 56,
      onclick: click,
      class: 'a b',
    });
    expect(el.getAttributeNames().sort()).toEqual(['class', 'disabled', 'width']);
    expect([el.getAttribute('disabled'), el.getAttribute('width')]).toEqual(['', '56']);
    el.click();
    expect(click).toHaveBeenCalledOnce();
  });

  test('a function never becomes an attribute, whatever its key', () => {
    const el = make_element('div', { 'data-x': () => {} });
    expect(el.hasAttribute('data-x')).toBe(false);
  });

  test('children: falsy ones are skipped, texts stay text', () => {
    const el = make_element(
      'p',
      {},
      0,
      '',
      null,
      false,
      undefined,
      '0',
      '<b>bold</b>',
      make_element('i'),
      5,
    );
    expect(el.childNodes).toHaveLength(4);
    expect(el.querySelector('b')).toBeNull();
    expect(el.textContent).toBe('0<b>bold</b>5');
  });

  test('set_style_property returns the element', () => {
    const el = set_style_property(make_element('span'), '--fraction', '0.5');
    expect(el.style.getPropertyValue('--fraction')).toBe('0.5');
  });
});

describe('make_icon', () => {
  test.each([
    ...['pause', 'stop', 'play', 'more', 'grip'].map((n) => [n, 'icon filled', 1]),
    ...['search', 'open', 'lock', 'check', 'up', 'down', 'pin', 'fold', 'calendar', 'clear'].map(
      (n) => [n, 'icon stroked', 1],
    ),
    ['nope', 'icon stroked', 0],
    ['constructor', 'icon stroked', 0],
  ])('%s', (name, cls, paths) => {
    const svg = make_icon(name);
    expect(svg.namespaceURI).toBe('http://www.w3.org/2000/svg');
    expect([
      svg.getAttribute('class'),
      svg.getAttribute('viewBox'),
      svg.getAttribute('aria-hidden'),
    ]).toEqual([cls, '0 0 24 24', 'true']);
    expect(svg.querySelectorAll('path')).toHaveLength(paths);
  });

  test('the mark is a root-relative asset', () => {
    expect(mark_url).toMatch(/^\/.*mark.*\.png$/);
  });
});
