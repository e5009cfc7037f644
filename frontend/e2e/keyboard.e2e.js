// The popover from the keyboard: focus kept across redraws that move, rebuild or remove the
// focused row, the first visible row kept with rows added above, and the menu button keys.
import { describe, expect, test } from 'vitest';
import { calls, emit } from './harness.js';
import { page_suite } from './suite.js';
import { runningTicket, snapshot, ticket, view } from '../tests/support/views.js';

const suite = page_suite();
const popover = (s) => suite.open('/index.html', s, '#app > *');

// Where focus is: the list entry it is in and the control's name.
const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    return {
      entry: el?.closest('[data-entry]')?.dataset.entry ?? null,
      name: el?.getAttribute('aria-label') ?? el?.textContent.trim() ?? null,
    };
  });

const base = view();
const t2 = base.weekTickets[1];
const without_t1 = {
  ...base,
  plan: base.plan.filter((p) => p.id !== 't1'),
  weekTickets: [t2],
};

describe('focus across a redraw', () => {
  test.each([
    [
      'rows reordered',
      'Start a timer on Fix the export',
      { ...base, plan: [...base.plan].reverse() },
      { entry: 'row:ticket:t1', name: 'Start a timer on Fix the export' },
    ],
    [
      'a row moved to another group',
      'Start a timer on Draft the report',
      { ...base, weekTickets: [base.weekTickets[0], { ...t2, lastDay: '2026-03-04' }] },
      { entry: 'row:ticket:t2', name: 'Start a timer on Draft the report' },
    ],
    [
      'the row removed: its next neighbour',
      'Start a timer on Fix the export',
      without_t1,
      { entry: 'row:todo:d1', name: 'Time Order paper: say where its time goes first' },
    ],
  ])('%s', async (_, control, next, expected) => {
    const page = await popover(snapshot({ view: base }));
    await page.getByRole('button', { name: control, exact: true }).focus();
    await emit(page, snapshot({ view: next }));
    expect(await focused(page)).toEqual(expected);
  });

  test("Enter on a to-do's ▶ opens its picker, focus stays, and Tab goes into the picker", async () => {
    const page = await popover(snapshot({ view: base }));
    const play = page.getByRole('button', {
      name: 'Time Order paper: say where its time goes first',
    });
    await play.focus();
    await page.keyboard.press('Enter');
    await page.locator('.picker').waitFor();
    expect(await focused(page)).toEqual({
      entry: 'row:todo:d1',
      name: 'Time Order paper: say where its time goes first',
    });
    // On through the row's own link, then into the picker: not back to the header.
    await page.keyboard.press('Tab');
    expect(await focused(page)).toEqual({ entry: 'row:todo:d1', name: 'Open Today in Kelpa' });
    await page.keyboard.press('Tab');
    expect(await focused(page)).toEqual({ entry: 'row:todo:d1', name: 'Support' });
  });

  test("Enter on a held row's lock explains it and keeps focus on the lock", async () => {
    const held = { ...base, weekTickets: [base.weekTickets[0], { ...t2, paused: true }] };
    const page = await popover(snapshot({ view: held }));
    const lock = page.locator('[data-entry="row:ticket:t2"] .go');
    await lock.focus();
    await page.keyboard.press('Enter');
    await page.locator('.explained').waitFor();
    expect(await lock.evaluate((el) => document.activeElement === el)).toBe(true);
    await page.keyboard.press('Enter');
    expect(await page.locator('.explained').count()).toBe(0);
    expect(await lock.evaluate((el) => document.activeElement === el)).toBe(true);
  });
});

describe('menus from the keyboard', () => {
  const items = ['Timesheet', 'Open Kelpa', 'Quick bar shortcut…', 'Licences', 'Sign out'];
  const at = async (page) => {
    const name = await page.evaluate(() => document.activeElement.textContent.trim());
    return items.find((i) => name.startsWith(i)) ?? name;
  };

  test.each([['Enter'], [' '], ['ArrowDown']])(
    '%j on More opens the menu on its first item',
    async (key) => {
      const page = await popover(snapshot({ view: view() }));
      const more = page.getByRole('button', { name: 'More' });
      await more.focus();
      await page.keyboard.press(key === ' ' ? 'Space' : key);
      expect(await page.getByRole('menu').count()).toBe(1);
      expect(await at(page)).toBe('Timesheet');
      expect(await more.getAttribute('aria-expanded')).toBe('true');
    },
  );

  test('arrows, Home and End move; Escape closes and gives focus back; Tab leaves', async () => {
    const page = await popover(snapshot({ view: view() }));
    const more = page.getByRole('button', { name: 'More' });
    await more.focus();
    await page.keyboard.press('Enter');
    const walk = [];
    for (const key of [
      'ArrowDown',
      'ArrowDown',
      'ArrowDown',
      'End',
      'ArrowDown',
      'ArrowUp',
      'Home',
      'ArrowUp',
    ]) {
      await page.keyboard.press(key);
      walk.push(await at(page));
    }
    const quit = 'Quit Kelpa Timer 0.4.0';
    expect(walk).toEqual([
      'Open Kelpa',
      'Open at login',
      '✓ Notifications',
      quit,
      'Timesheet',
      quit,
      'Timesheet',
      quit,
    ]);
    await page.keyboard.press('Escape');
    expect(await page.getByRole('menu').count()).toBe(0);
    expect(await more.evaluate((el) => document.activeElement === el)).toBe(true);
    // Escape closed only the menu: the popover was not hidden.
    expect((await calls(page)).some(([c]) => c === 'hide')).toBe(false);

    await page.keyboard.press('ArrowUp');
    expect(await at(page)).toBe('Quit Kelpa Timer 0.4.0');
    await page.keyboard.press('Tab');
    expect(await page.getByRole('menu').count()).toBe(0);
    expect(await page.evaluate(() => document.activeElement !== document.body)).toBe(true);
  });

  test('the Move-to menu moves the ticket from the keyboard and focus returns to its chip', async () => {
    const page = await popover(snapshot({ view: view({ running: runningTicket() }) }));
    const chip = page.getByRole('button', { name: 'Status: in progress. Move it' });
    await chip.focus();
    await page.keyboard.press('ArrowDown');
    const first = await page.evaluate(() => document.activeElement.textContent);
    expect(await page.getByRole('menu', { name: 'Move to' }).count()).toBe(1);
    await page.keyboard.press('ArrowDown');
    const second = await page.evaluate(() => document.activeElement.textContent);
    expect(second).not.toBe(first);
    await page.keyboard.press('Enter');
    await expect
      .poll(async () => (await calls(page)).find(([c]) => c === 'move_ticket')?.[1])
      .toEqual({ id: 't1', to: second });
    await expect.poll(() => chip.evaluate((el) => document.activeElement === el)).toBe(true);
  });
});

describe('the scroll across a redraw', () => {
  test('the first visible row stays where it was with rows added above', async () => {
    const week = (n, from = 0) =>
      Array.from({ length: n }, (_, i) =>
        ticket({
          id: `w${from + i}`,
          key: `VRX-${1000 + from + i}`,
          name: `Ticket number ${from + i}`,
          lastDay: '2026-03-02',
          totalMs: 60_000 * (from + i + 1),
        }),
      );
    const page = await popover(snapshot({ view: view({ weekTickets: week(40, 5) }) }));
    const list = page.locator('.list');
    await list.evaluate((el) => {
      el.scrollTop = 600;
    });
    const where = () =>
      list.evaluate((el) => {
        const top = el.getBoundingClientRect().top;
        const row = [...el.querySelectorAll('[data-entry]')].find(
          (r) => r.getBoundingClientRect().bottom > top + 1,
        );
        return {
          key: row.dataset.entry,
          offset: Math.round(row.getBoundingClientRect().top - top),
        };
      });
    const before = await where();
    // Five to-dos of today: rows above the ones in view.
    const todos = Array.from({ length: 5 }, (_, i) => ({
      kind: 'todo',
      id: `n${i}`,
      title: `New to-do ${i}`,
      done: false,
      personal: true,
      todayMs: 0,
    }));
    const long = view({ weekTickets: week(40, 5) });
    await emit(page, snapshot({ view: { ...long, plan: [...todos, ...long.plan] } }));
    const after = await where();
    // The same row, within the pixel a scroll position is rounded to.
    expect(after.key).toBe(before.key);
    expect(Math.abs(after.offset - before.offset)).toBeLessThanOrEqual(1);
  });
});

// Every control of a screen, reached with Tab alone, and the same walk backwards with
// Shift+Tab. `open` puts the screen in the state to walk, by keys where it takes any.
describe('every screen from the keyboard alone', () => {
  const controls = (page) =>
    page.evaluate(() => {
      const all = [...document.querySelectorAll('button, input, a[href], [tabindex]')].filter(
        (el) => !el.disabled && el.tabIndex >= 0 && el.getClientRects().length > 0,
      );
      all.forEach((el, i) => {
        el.dataset.walk = String(i);
      });
      return all.map((el) => el.getAttribute('aria-label') || el.textContent.trim());
    });
  const walk = async (page, key) => {
    const seen = [];
    for (let i = 0; i < 100; i += 1) {
      await page.keyboard.press(key);
      const at = await page.evaluate(() => document.activeElement?.dataset.walk ?? null);
      // Past the last control the browser's own frame has focus for one press.
      if (at === null) continue;
      if (seen.includes(at)) break;
      seen.push(at);
    }
    return seen.map(Number);
  };
  const press = async (page, ...keys) => {
    for (const k of keys) await page.keyboard.press(k);
  };

  test.each([
    ['the sign-in gate', snapshot({ phase: 'signedOut' })],
    ['signing in', snapshot({ phase: 'signingIn' })],
    ['the reading screen', snapshot({ view: null, problem: { kind: 'offline', text: 'Away' } })],
    ['the idle panel', snapshot({ view: view() })],
    [
      'the running panel with the week, the done fold and a picker open',
      snapshot({
        view: view({
          running: runningTicket(),
          weekGuidance: {
            workdays: [],
            months: [{ month: '2026-03', inWeek: 5, workdays: 22 }],
            projects: [{ id: 'p1', name: 'Atlas', tracked: { ms: 0, rate: 0 }, guidedMs: 3600000 }],
          },
        }),
      }),
      async (page) => {
        await page.locator('button.week').focus();
        await press(page, 'Enter');
        await page.locator('.fold-done').focus();
        await press(page, 'Space');
        await page
          .getByRole('button', { name: 'Time Order paper: say where its time goes first' })
          .focus();
        await press(page, 'Enter');
        await page.locator('.picker').waitFor();
      },
    ],
    ['the mini bar', snapshot({ mini: true, view: view() })],
    [
      'the shortcut being recorded',
      snapshot({ view: view() }),
      async (page) => {
        await page.getByRole('button', { name: 'More' }).focus();
        await press(page, 'Enter', 'End', 'ArrowUp', 'ArrowUp', 'ArrowUp');
        await press(page, 'Enter');
        await page.locator('.banner.capture').waitFor();
      },
      true,
    ],
  ])('%s', async (_, s, open, oneWay = false) => {
    const page = await popover(s);
    if (open) await open(page);
    const names = await controls(page);
    expect(names.length).toBeGreaterThan(0);
    await page.evaluate(() => document.activeElement?.blur());
    const forward = await walk(page, 'Tab');
    expect(forward.map((i) => names[i]).sort()).toEqual([...names].sort());
    // Leaving the page ends a shortcut's recording (the window lost focus): that screen is
    // walked one way only.
    if (oneWay) return;
    // Backwards, the same ring the other way round, from wherever focus stood.
    const back = await walk(page, 'Shift+Tab');
    const at = back.indexOf(forward[0]);
    expect([...back.slice(at), ...back.slice(0, at)]).toEqual([
      forward[0],
      ...forward.slice(1).reverse(),
    ]);
  });
});
