import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { build_accelerator, format_accelerator, key_caps } from '../src/popover/accelerator.js';
import { matches_search, parse_quick_input } from '../src/popover/quick_input.js';
import { make_search_scheduler } from '../src/popover/search_schedule.js';
import { error_toast } from '../src/popover/toasts.js';

const key = (code, mods = '') => ({
  code,
  ctrlKey: mods.includes('c'),
  metaKey: mods.includes('m'),
  altKey: mods.includes('a'),
  shiftKey: mods.includes('s'),
});

describe('accelerator capture', () => {
  test.each([
    [key('KeyK', 'cs'), 'CmdOrCtrl+Shift+K'],
    [key('Space', 'ma'), 'Super+Alt+Space'],
    [key('F5', 'mac'), 'CmdOrCtrl+Super+Alt+F5'],
    [key('Digit7', 'a'), 'Alt+7'],
    [key('ArrowUp', 'c'), 'CmdOrCtrl+Up'],
    [key('BracketLeft', 'as'), 'Alt+Shift+BracketLeft'],
    [key('KeyK', 's'), null],
    [key('KeyK'), null],
    [key('ControlLeft', 'c'), null],
    [key('Enter', 'c'), null],
    [key('Numpad1', 'c'), null],
    [key('F13', 'c'), null],
    [key('Tab', 'a'), null],
  ])('%o gives %o', (event, accelerator) => {
    expect(build_accelerator(event)).toBe(accelerator);
  });

  test('key caps show Ctrl and Super', () => {
    expect(key_caps('CmdOrCtrl+Shift+K')).toEqual(['Ctrl', 'Shift', 'K']);
    expect(format_accelerator('Super+Alt+Space')).toBe('Super+Alt+Space');
    expect(format_accelerator('CmdOrCtrl+Shift+K')).toBe('Ctrl+Shift+K');
  });
});

describe('quick input', () => {
  test.each([
    ['  /TODO   order paper  ', { kind: 'todo', text: 'order paper' }],
    ['/todo', { kind: 'todo', text: '' }],
    ['/Note buy milk', { kind: 'note', text: 'buy milk' }],
    ['/note first\nsecond', { kind: 'note', text: 'first\nsecond' }],
    ['/todobuy', { kind: 'find', query: '/todobuy' }],
    ['a /todo b', { kind: 'find', query: 'a /todo b' }],
    [' VRX-142 ', { kind: 'find', query: ' VRX-142 ' }],
  ])('%o reads as %o', (text, input) => {
    expect(parse_quick_input(text)).toEqual(input);
  });

  test.each([
    [['', 'anything'], true],
    [['  ', null], true],
    [['Exp', 'Fix the export'], true],
    [['exp', null, 'Export'], true],
    [['café', 'cafe'], false],
    [['x', undefined, 3], false],
  ])('matches_search(%o) is %o', (args, result) => {
    expect(matches_search(...args)).toBe(result);
  });
});

describe('search scheduling', () => {
  let state;
  let invoke;
  let said;
  let redraws;
  let schedule;
  const type = (text) => {
    state.searchText = text;
    schedule();
  };

  beforeEach(() => {
    vi.useFakeTimers();
    state = { searchText: '', searchReply: null };
    invoke = vi.fn(async (_, { query }) => ({
      read: 'words',
      exact: null,
      tickets: [],
      echo: query,
    }));
    said = [];
    redraws = 0;
    schedule = make_search_scheduler({
      state,
      invoke,
      say: (t) => said.push(t),
      redraw: () => {
        redraws += 1;
      },
      error_toast,
    });
  });
  afterEach(() => vi.useRealTimers());

  test('quick typing sends one search 250 ms after the last key', async () => {
    type('a');
    type('ab');
    type('abc ');
    await vi.advanceTimersByTimeAsync(249);
    expect(invoke).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(invoke.mock.calls).toEqual([['search', { query: 'abc' }]]);
    expect(state.searchReply).toMatchObject({ query: 'abc', echo: 'abc' });
    expect(redraws).toBe(1);
  });

  test('quick commands, empty text and an answered query send nothing', async () => {
    type('/todo buy');
    type('   ');
    state.searchReply = { query: 'abc' };
    type('abc');
    await vi.advanceTimersByTimeAsync(1000);
    expect(invoke).not.toHaveBeenCalled();
  });

  test('an answer for a query the box has moved on from is dropped', async () => {
    let release;
    invoke.mockImplementationOnce(
      () =>
        new Promise((ok) => {
          release = ok;
        }),
    );
    type('abc');
    await vi.advanceTimersByTimeAsync(250);
    state.searchText = 'abcd';
    release({ read: 'words', tickets: [] });
    await vi.advanceTimersByTimeAsync(0);
    expect(state.searchReply).toBeNull();
  });

  // The box asks a query again before its first call is answered; that first call then answers
  // late with something that is not a search body.
  test.each([
    ['went back within the pause', ['abc', 'abcd', 'abc']],
    ['only gained a trailing space', ['kelp', 'kelp ']],
  ])('a late stand-in for a query that %s keeps the real reply', async (_, texts) => {
    const waiting = [];
    invoke.mockImplementationOnce(() => new Promise((ok) => waiting.push(ok)));
    type(texts[0]);
    await vi.advanceTimersByTimeAsync(250);
    for (const text of texts.slice(1)) type(text);
    await vi.advanceTimersByTimeAsync(250);
    const q = texts[0];
    expect(invoke.mock.calls).toEqual([
      ['search', { query: q }],
      ['search', { query: q }],
    ]);
    expect(state.searchReply).toMatchObject({ query: q, echo: q });
    waiting[0](null);
    await vi.advanceTimersByTimeAsync(0);
    expect(state.searchReply).toMatchObject({ query: q, echo: q });
  });

  // A 200 without a search body is a failed search, said as one, never a search that stays open.
  test.each([[null], [undefined], [[]], ['x'], [{}], [{ tickets: [] }]])(
    'a reply of %o says the search failed',
    async (reply) => {
      invoke.mockImplementationOnce(async () => reply);
      type('abc');
      await vi.advanceTimersByTimeAsync(250);
      expect(state.searchReply).toEqual({ read: 'words', exact: null, tickets: [], query: 'abc' });
      expect(said).toEqual([{ tone: 'error', text: "That didn't go through. Try again." }]);
      expect(redraws).toBe(1);
      type('abcd');
      await vi.advanceTimersByTimeAsync(250);
      expect(invoke).toHaveBeenCalledTimes(2);
      expect(state.searchReply).toMatchObject({ query: 'abcd', echo: 'abcd' });
    },
  );

  // A failure is said whatever the box holds by then; only a box still asking the query
  // remembers it as answered with nothing.
  test.each([
    ['still asks it', 'abc ', { read: 'words', exact: null, tickets: [], query: 'abc' }],
    ['has moved on', 'abcd', null],
    ['was cleared', '', null],
  ])('a failure while the box %s shows the error', async (_, now, reply) => {
    let fail;
    invoke.mockImplementationOnce(
      () =>
        new Promise((_ok, no) => {
          fail = no;
        }),
    );
    type('abc');
    await vi.advanceTimersByTimeAsync(250);
    state.searchText = now;
    fail('slow_down');
    await vi.advanceTimersByTimeAsync(0);
    expect(state.searchReply).toEqual(reply);
    expect(said).toEqual([
      { tone: 'error', text: "That's a lot at once. Wait a minute, then try again." },
    ]);
    expect(redraws).toBe(1);
  });
});
