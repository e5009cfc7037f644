// @vitest-environment happy-dom
import { afterEach, describe, expect, test, vi } from 'vitest';
import { host_label, read_retry_target } from '../src/offline/retry_target.js';
import { build_offline_card } from '../src/offline/offline.js';

describe('retry target', () => {
  test.each([
    ['', null, 'Kelpa'],
    ['?to=', null, 'Kelpa'],
    ['?to=%2Ffocus', null, 'Kelpa'],
    ['?to=file%3A%2F%2F%2Fetc%2Fpasswd', null, 'Kelpa'],
    ['?to=about%3Ablank', null, 'Kelpa'],
    ['?to=data%3Atext%2Fhtml%2C%3Cb%3Ex', null, 'Kelpa'],
    ['?to=javascript%3Aalert(1)', null, 'Kelpa'],
    ['?to=HTTPS%3A%2F%2Fkelpa.example%2Ffocus', 'https://kelpa.example/focus', 'kelpa.example'],
    [
      '?to=https%3A%2F%2Fkelpa.example%3A443%2Ffocus',
      'https://kelpa.example/focus',
      'kelpa.example',
    ],
    ['?to=http%3A%2F%2F127.0.0.1%3A8080%2Fa+b', 'http://127.0.0.1:8080/a%20b', '127.0.0.1:8080'],
    [
      '?to=https%3A%2F%2Ffirst.example%2F&to=https%3A%2F%2Fsecond.example%2F',
      'https://first.example/',
      'first.example',
    ],
  ])('%o retries %o, labelled %o', (search, target, label) => {
    expect(read_retry_target(search)).toBe(target);
    expect(host_label(read_retry_target(search))).toBe(label);
  });
});

describe('offline card', () => {
  afterEach(() => vi.useRealTimers());

  test('without a target the button stays disabled and never navigates', () => {
    const go = vi.fn();
    const card = build_offline_card(null, go);
    expect(card.querySelector('p').textContent).toBe(
      "Kelpa didn't answer. Check your connection, then try again. Your timer keeps running in the menu bar or the system tray.",
    );
    const button = card.querySelector('button');
    expect(button.disabled).toBe(true);
    button.click();
    expect(go).not.toHaveBeenCalled();
  });

  test('a press navigates once, shows Trying… and comes back after 6 s', () => {
    vi.useFakeTimers();
    const go = vi.fn();
    const button = build_offline_card('https://kelpa.example/focus', go).querySelector('button');
    button.click();
    button.click();
    expect(go.mock.calls).toEqual([['https://kelpa.example/focus']]);
    expect([button.textContent, button.disabled]).toEqual(['Trying…', true]);
    vi.advanceTimersByTime(5999);
    expect(button.disabled).toBe(true);
    vi.advanceTimersByTime(1);
    expect([button.textContent, button.disabled]).toEqual(['Try again', false]);
  });

  test('the host goes in as text', () => {
    const card = build_offline_card('https://xn--80ak6aa92e.com/', () => {});
    expect(card.querySelectorAll('p *')).toHaveLength(0);
    expect(card.querySelector('p').textContent).toBe(
      "xn--80ak6aa92e.com didn't answer. Check your connection, then try again. Your timer keeps running in the menu bar or the system tray.",
    );
  });
});
