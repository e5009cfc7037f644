import { describe, expect, test } from 'vitest';
import { clock_value, server_clock } from '../src/popover/clock.js';
import { build_week_model, week_note, week_pace, week_state } from '../src/popover/week.js';
import { AS_OF, T0, clock } from './support/views.js';

const H = 3_600_000;
const M = 60_000;

describe('clocks', () => {
  test.each([
    ['running 5 s after asOf', clock(1000, 1), T0 + 5000, 6000],
    ['standing', clock(1000, 0), T0 + 5000, 1000],
    ['reset 10 s ago', clock(99_999, 1, new Date(T0 - 10_000).toISOString()), T0, 10_000],
    ['reset still ahead', clock(1000, 1, new Date(T0 + 10_000).toISOString()), T0 + 2000, 3000],
    ['unreadable reset', clock(1000, 1, 'soon'), T0 + 2000, 3000],
    ['non-finite members', { ms: NaN, rate: Infinity, resetsAt: null }, T0 + 2000, 0],
    ['never negative', clock(1000, 1), T0 - 5000, 0],
  ])('%s', (_, c, now, ms) => {
    expect(clock_value(c, T0, now)).toBe(ms);
  });

  test('the service time is local time minus the store delay', () => {
    const reader = server_clock({ asOf: AS_OF }, T0 + 3000);
    expect(reader.serverNow(T0 + 10_000)).toBe(T0 + 7000);
    expect(reader.read(clock(0, 1), T0 + 10_000)).toBe(7000);
  });

  // Without both moments there is no delay to correct by, and a clock never runs from 1970.
  test.each([
    ['no receivedAt', { asOf: AS_OF }, undefined, T0 + 10_000, 11_000],
    ['receivedAt 0, before any view', { asOf: AS_OF }, 0, T0 + 10_000, 11_000],
    [
      'an unreadable asOf runs from the moment it was stored',
      { asOf: 'soon' },
      T0 + 3000,
      T0 + 10_000,
      8000,
    ],
    ['neither: the clock reads as sent', { asOf: null }, null, T0 + 10_000, 1000],
  ])('%s', (_, v, receivedAt, now, ms) => {
    const reader = server_clock(v, receivedAt);
    expect(reader.serverNow(now)).toBe(now);
    expect(reader.read(clock(1000, 1), now)).toBe(ms);
  });
});

describe('week state', () => {
  test.each([
    [10 * H + M, 10 * H, 0.5, 'met', 0, 'Week met', 'Met'],
    [10 * H + M + 1000, 10 * H, 0.5, 'over', M + 1000, '1m over', '1m over'],
    [9 * H + M, 20 * H, 0.5, 'onPace', 11 * H - M, 'On pace · 10h 59m left', '10h 59m left'],
    [
      8 * H + 59 * M,
      20 * H,
      0.5,
      'behind',
      11 * H + M,
      'Behind · 11h 1m left',
      '11h 1m left · behind',
    ],
  ])('tracked %o of %o at pace %o', (tracked, guided, pace, state, ms, long, short) => {
    const s = week_state(tracked, guided, pace);
    expect(s).toEqual({ state, ms });
    expect(week_note(s, true)).toBe(long);
    expect(week_note(s, false)).toBe(short);
  });

  test('pace is the mean elapsed share of the workdays', () => {
    const day = (start, end) => ({
      start: new Date(start).toISOString(),
      end: new Date(end).toISOString(),
    });
    const now = T0;
    expect(week_pace([], now)).toBe(1);
    expect(
      week_pace(
        [day(now - 8 * H, now - H), day(now - 2 * H, now + 2 * H), day(now + H, now + 9 * H)],
        now,
      ),
    ).toBeCloseTo((1 + 0.5 + 0) / 3);
    expect(week_pace([day(now - 1, now - 1)], now)).toBe(1);
    expect(week_pace([day(now + 1, now + 1)], now)).toBe(0);
  });
});

describe('week model', () => {
  const read = (c) => clock_value(c, T0, T0);

  test('without guidance the total is the week clock', () => {
    expect(build_week_model({ week: clock(3_660_000) }, read, T0)).toEqual({
      text: '1:01',
      guided: null,
      note: 'No guidance this week',
      tone: 'none',
      fill: 0,
      pace: 0,
      projects: [],
      footnote: null,
    });
  });

  test('with guidance the total is the guided projects only, with one month in the week', () => {
    const week = build_week_model(
      {
        week: clock(99 * H),
        weekGuidance: {
          workdays: [],
          projects: [
            {
              id: 'p1',
              name: 'Atlas',
              tracked: clock(3 * H + 5 * M),
              guidedMs: 10 * H,
              hours: [{ month: '2026-03', hours: 40 }],
            },
            {
              id: 'p2',
              name: 'Borealis',
              tracked: clock(H),
              guidedMs: 0,
              hours: [{ month: '2026-03', hours: 0 }],
            },
          ],
          months: [{ month: '2026-03', inWeek: 5, workdays: 22 }],
        },
      },
      read,
      T0,
    );
    expect(week.text).toBe('4:05');
    expect(week.guided).toBe('10h');
    expect(week.tone).toBe('behind');
    expect(week.pace).toBe(1);
    expect(week.projects.map((p) => [p.text, p.note, p.tone, p.fill])).toEqual([
      ['3:05 / 10h', '6h 55m left · behind', 'behind', (3 * H + 5 * M) / (10 * H)],
      ['1:00 / 0h', '1h over', 'over', 1],
    ]);
    expect(week.footnote).toBe(
      "From your March guidance (40h). This week holds 5 of March's 22 workdays.",
    );
  });

  test('a month whose projects give no hours names no hours', () => {
    const week = build_week_model(
      {
        weekGuidance: {
          months: [{ month: '2026-04', inWeek: 3, workdays: 22 }],
          projects: [
            { id: 'p1', name: 'Atlas', tracked: clock(0), guidedMs: 0, hours: [] },
            {
              id: 'p2',
              name: 'Birch',
              tracked: clock(0),
              guidedMs: 0,
              hours: [{ month: '2026-04', hours: 0 }],
            },
          ],
        },
      },
      read,
      T0,
    );
    expect(week.footnote).toBe(
      "From your April guidance. This week holds 3 of April's 22 workdays.",
    );
  });

  test.each([
    ['one month', [{ month: '2026-03', workdays: 22 }], 'From your March guidance (40h).'],
    [
      'two months',
      [
        { month: '2026-03', inWeek: 2, workdays: 21 },
        { month: '2026-04', inWeek: null },
      ],
      'From your March and April guidance.',
    ],
  ])('a month without its day counts leaves the sentence out (%s)', (_, months, text) => {
    const week = build_week_model(
      {
        weekGuidance: {
          months,
          projects: [
            {
              id: 'p1',
              name: 'Atlas',
              tracked: clock(0),
              guidedMs: 0,
              hours: [{ month: '2026-03', hours: 40 }],
            },
          ],
        },
      },
      read,
      T0,
    );
    expect(week.footnote).toBe(text);
  });

  test('two months in the week name both', () => {
    const week = build_week_model(
      {
        weekGuidance: {
          projects: [{ id: 'p1', name: 'Atlas', tracked: clock(0), guidedMs: 0 }],
          months: [
            { month: '2026-03', inWeek: 2, workdays: 21 },
            { month: '2026-04', inWeek: 3, workdays: 22 },
          ],
        },
      },
      read,
      T0,
    );
    expect(week.fill).toBe(1);
    expect(week.footnote).toBe(
      "From your March and April guidance. This week holds 2 of March's 21 workdays and 3 of April's 22 workdays.",
    );
  });
});
