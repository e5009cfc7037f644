// What a redraw must keep: the text being composed, the scroll position, focus and hover; and
// the review faults of the panel (drag marks, the status chip, the menu, stale searches).
import { describe, expect, test } from 'vitest';
import { answer, calls, emit, screenshot } from './harness.js';
import { page_suite } from './suite.js';
import { clock, runningTicket, snapshot, STATUSES, ticket, view } from '../tests/support/views.js';

const suite = page_suite();
const popover = (s, options = {}) => suite.open('/index.html', s, '#app > *', options);

// Two animation frames: the redraw has been laid out and painted.
const frames = (page) =>
  page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));

// A snapshot whose only change is the running clock.
const running = (ms, over = {}) =>
  snapshot({ view: view({ running: runningTicket({ clock: clock(ms, 1) }), ...over }) });

// Tags an element so the test can tell whether a redraw kept it or made a new one.
const tag = (locator) =>
  locator.evaluate((el) => {
    el.__kept = true;
  });
const kept = (page, which) =>
  page.evaluate((w) => {
    const el = {
      box: () => document.querySelector('input.search'),
      list: () => document.querySelector('.list'),
      focus: () => document.activeElement,
      hover: () => [...document.querySelectorAll(':hover')].find((e) => e.__kept),
    }[w]();
    return Boolean(el?.__kept);
  }, which);

function long_week(n) {
  return Array.from({ length: n }, (_, i) =>
    ticket({
      id: `w${i}`,
      key: `VRX-${1000 + i}`,
      name: `Ticket number ${i}`,
      lastDay: '2026-03-02',
      totalMs: 60_000 * (i + 1),
    }),
  );
}

describe('a redraw keeps what the user is doing', () => {
  test('a composition in the search box survives redraws', async () => {
    const page = await popover(running(1_000_000));
    const box = page.locator('input.search');
    await box.focus();
    await tag(box);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Input.imeSetComposition', { text: 'に', selectionStart: 1, selectionEnd: 1 });
    await emit(page, running(1_001_000));
    await cdp.send('Input.imeSetComposition', { text: 'にほ', selectionStart: 2, selectionEnd: 2 });
    await emit(page, running(1_002_000));
    await cdp.send('Input.insertText', { text: '日本' });
    expect(await box.inputValue()).toBe('日本');
    expect(await kept(page, 'box')).toBe(true);
    expect(await box.evaluate((el) => document.activeElement === el)).toBe(true);
  });

  test('the scrolled list keeps its position and its first visible row', async () => {
    const page = await popover(
      snapshot({ view: view({ weekTickets: long_week(80), running: runningTicket() }) }),
    );
    const list = page.locator('.list');
    await tag(list);
    await list.evaluate((el) => {
      el.scrollTop = 1500;
    });
    await frames(page);
    const where = () =>
      list.evaluate((el) => {
        const top = el.getBoundingClientRect().top;
        const row = [...el.querySelectorAll('.row')].find(
          (r) => r.getBoundingClientRect().bottom > top + 1,
        );
        return {
          scrollTop: el.scrollTop,
          key: row.dataset.key,
          offset: Math.round(row.getBoundingClientRect().top - top),
        };
      });
    const before = await where();
    expect(before.scrollTop).toBeGreaterThan(1000);
    await emit(
      page,
      snapshot({
        view: view({
          weekTickets: long_week(80),
          running: runningTicket({ clock: clock(1_005_000, 1) }),
        }),
      }),
    );
    await frames(page);
    expect(await where()).toEqual(before);
    expect(await kept(page, 'list')).toBe(true);
  });

  test('a long list draws only the rows near the view and keeps a focused row scrolled away', async () => {
    const page = await popover(snapshot({ view: view({ weekTickets: long_week(1000) }) }));
    const list = page.locator('.list');
    const drawn = () => page.locator('.list .row').count();
    expect(await drawn()).toBeLessThan(60);
    const play = page.locator('.row[data-key="ticket:w2"] .go');
    await play.focus();
    await tag(play);
    await list.evaluate((el) => {
      el.scrollTop = el.scrollHeight;
    });
    await page.locator('.row[data-key="ticket:w999"]').waitFor({ state: 'attached' });
    expect(await drawn()).toBeLessThan(60);
    expect(await kept(page, 'focus')).toBe(true);
    // The rows around the focused one are drawn too, so the arrows find them.
    await page.keyboard.press('ArrowDown');
    expect(await page.locator(':focus').getAttribute('aria-label')).toBe(
      'Start a timer on Ticket number 3',
    );
    await screenshot(page, 'long-list-end');
  });

  test('each drawn row of a long list tells its place and the whole list size', async () => {
    const page = await popover(snapshot({ view: view({ weekTickets: long_week(1000) }) }));
    const list = page.locator('.list');
    expect(await list.getAttribute('role')).toBe('list');
    // [data-key, place, size] of the drawn rows, in the page's order.
    const drawn = () =>
      list.evaluate((el) =>
        [...el.querySelectorAll('[role="listitem"]')].map((item) => [
          item.querySelector('.row').dataset.key,
          Number(item.getAttribute('aria-posinset')),
          Number(item.getAttribute('aria-setsize')),
        ]),
      );
    const consecutive = (rows) => rows.every(([, place], i) => place === rows[0][1] + i);
    const top = await drawn();
    const size = top[0][2];
    // The week's 1,000 tickets come after the day's rows.
    const before = top.findIndex(([key]) => key === 'ticket:w0');
    expect(size).toBe(1000 + before);
    expect(top.length).toBeLessThan(60);
    expect(top[0][1]).toBe(1);
    expect(consecutive(top)).toBe(true);
    await list.evaluate((el) => {
      el.scrollTop = el.scrollHeight / 2;
    });
    await page.waitForFunction(() => !document.querySelector('.list .row[data-key="ticket:w0"]'));
    const middle = await drawn();
    expect(consecutive(middle)).toBe(true);
    for (const [key, place, n] of middle) {
      expect([place, n]).toEqual([size - 999 + Number(key.slice('ticket:w'.length)), size]);
    }
  });

  test('focus stays on a row and hover on a button through state events', async () => {
    const page = await popover(running(1_000_000));
    await page.locator('input.search').focus();
    await page.keyboard.press('ArrowDown');
    const focused = page.locator(':focus');
    expect(await focused.getAttribute('aria-label')).toBe('Time Standup');
    await tag(focused);
    const open = page.locator('.row[data-key="ticket:t2"] .open');
    await open.hover();
    await tag(open);
    await emit(page, running(1_009_000));
    await frames(page);
    expect(await kept(page, 'focus')).toBe(true);
    expect(await kept(page, 'hover')).toBe(true);
    await page.keyboard.press('ArrowDown');
    expect(await page.locator(':focus').getAttribute('aria-label')).toBe('Pause Fix the export');
  });

  test('the tick writes only the clock texts', async () => {
    const page = await popover(running(1_000_000), { timers: true });
    await page.evaluate(() => {
      const seen = [];
      new MutationObserver((records) => {
        for (const r of records) {
          const el = r.type === 'characterData' ? r.target.parentElement : r.target;
          seen.push(r.type === 'attributes' ? `${el.className}@${r.attributeName}` : el.className);
        }
      }).observe(document.body, {
        subtree: true,
        childList: true,
        characterData: true,
        attributes: true,
      });
      window.__seen = seen;
    });
    await page.clock.runFor(1000);
    const seen = await page.evaluate(() => [...new Set(window.__seen)].sort());
    expect(seen).toEqual(['current-clock', 'row-time live']);
  });
});

describe('review faults', () => {
  test('only marked elements start a window drag', async () => {
    const page = await popover(running(1_000_000));
    const press = async (locator, dx = null) => {
      const box = await locator.boundingBox();
      await page.mouse.move(box.x + (dx ?? box.width / 2), box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.up();
    };
    const drags = async () =>
      (await calls(page)).filter(([c]) => c === 'plugin:window|start_dragging').length;
    await press(page.locator('.search-box > .icon'));
    await press(page.locator('.search-box'), 2);
    await page.getByRole('button', { name: 'More' }).click();
    await press(page.locator('.menu-who'));
    await press(page.locator('.menu hr').first());
    expect(await drags()).toBe(0);
    await page.keyboard.press('Escape');
    await press(page.locator('.grip'));
    await press(page.locator('.current .face'));
    expect(await drags()).toBe(2);
  });

  test.each([
    ['with its Move menu', STATUSES],
    ['without one', undefined],
  ])('a long status name is cut and its chip keeps to half the line (%s)', async (_, statuses) => {
    const long = {
      name: 'waiting for the customer to confirm the new delivery date',
      color: '#5b6cff',
      role: 'active',
    };
    const page = await popover(
      snapshot({
        view: view({
          running: runningTicket({
            ticket: {
              ...runningTicket().ticket,
              status: long,
              statuses: statuses && [...statuses, long],
            },
          }),
        }),
      }),
    );
    const boxes = await page
      .locator('.current-line')
      .nth(1)
      .evaluate((line) => {
        const rect = (el) => el.getBoundingClientRect();
        const chip = line.querySelector('.status-anchor') ?? line.querySelector('.status');
        const name = line.querySelector('.status > span') ?? line.querySelector('.status');
        return {
          line: rect(line).width,
          chip: rect(chip).width,
          chipRight: rect(chip).right,
          next: rect(chip.nextElementSibling).left,
          pause: rect(line.querySelector('[aria-label="Pause"]')).left,
          cut: name.scrollWidth > name.clientWidth,
          overflow: getComputedStyle(name).textOverflow,
        };
      });
    expect(boxes.chip).toBeLessThanOrEqual(boxes.line / 2 + 0.5);
    expect(boxes.next).toBeGreaterThanOrEqual(boxes.chipRight);
    expect(boxes.pause).toBeGreaterThan(boxes.chipRight);
    expect([boxes.cut, boxes.overflow]).toEqual([true, 'ellipsis']);
    await screenshot(page, `status-long-${statuses ? 'menu' : 'plain'}`);
  });

  test('the More menu: the shortcut entry on one line, no tooltip over the member line', async () => {
    const page = await popover(snapshot({ view: view() }));
    const more = page.getByRole('button', { name: 'More' });
    expect(await more.getAttribute('title')).toBe('Timesheet, settings, sign out, quit');
    await more.click();
    expect(await more.getAttribute('title')).toBeNull();
    const heights = await page.locator('.menu').evaluate((menu) => ({
      keys: menu.querySelector('.with-keys').getBoundingClientRect().height,
      plain: menu.querySelector('[role="menuitem"]').getBoundingClientRect().height,
      right: menu.getBoundingClientRect().right,
      left: menu.getBoundingClientRect().left,
    }));
    expect(heights.keys).toBeLessThanOrEqual(heights.plain + 2);
    expect(heights.left).toBeGreaterThanOrEqual(0);
  });

  test('a long project name in the week breakdown is cut and its hours stay on the card', async () => {
    const name = 'Borealis customer onboarding and the migration of every legacy account';
    const weekGuidance = {
      workdays: [],
      months: [{ month: '2026-03', inWeek: 5, workdays: 22 }],
      projects: [{ id: 'p2', name, tracked: clock(3_600_000), guidedMs: 36_000_000, hours: [] }],
    };
    const page = await popover(snapshot({ view: view({ weekGuidance }) }));
    await page.locator('button.week').click();
    const boxes = await page.locator('.week-project').evaluate((card) => {
      const rect = (el) => el.getBoundingClientRect();
      const nameEl = card.querySelector('.week-project-name');
      return {
        card: rect(card).right,
        hours: rect(card.querySelector('.week-project-text')).right,
        cut: nameEl.scrollWidth > nameEl.clientWidth,
        overflow: getComputedStyle(nameEl).textOverflow,
        title: nameEl.title,
      };
    });
    expect(boxes.hours).toBeLessThanOrEqual(boxes.card + 0.5);
    expect([boxes.cut, boxes.overflow, boxes.title]).toEqual([true, 'ellipsis', name]);
    await screenshot(page, 'week-long-project');
  });

  test('a sign-in started from the mini bar can be unfolded and cancelled', async () => {
    const page = await popover(snapshot({ phase: 'signedOut', mini: true }));
    await answer(page, 'sign_in', { pending: true });
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.getByRole('button', { name: 'Open out the timer' }).click();
    expect((await calls(page)).filter(([c]) => c === 'set_mini').map(([, a]) => a)).toEqual([
      { on: false },
    ]);
    await emit(page, snapshot({ phase: 'signingIn', mini: false }));
    await page.getByRole('button', { name: 'Cancel' }).click();
    expect((await calls(page)).some(([c]) => c === 'cancel_sign_in')).toBe(true);
  });

  test('null entries in the plan and the meetings are skipped, and the tick keeps going', async () => {
    const base = view({ running: runningTicket() });
    const page = await popover(
      snapshot({
        view: { ...base, plan: [null, ...base.plan], meetings: [null, ...base.meetings] },
      }),
      { timers: true },
    );
    await page.locator('.row[data-key="meeting:m1"]').waitFor();
    const clockText = () => page.locator('.current-clock').textContent();
    expect(await clockText()).toBe('0:16:40');
    await page.clock.runFor(2000);
    expect(await clockText()).toBe('0:16:42');
  });

  test('no search is sent for text still being composed', async () => {
    const page = await popover(snapshot({ view: view() }), { timers: true });
    const box = page.locator('input.search');
    await box.focus();
    const searches = async () =>
      (await calls(page)).filter(([c]) => c === 'search').map(([, a]) => a.query);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Input.imeSetComposition', { text: 'に', selectionStart: 1, selectionEnd: 1 });
    await page.clock.runFor(1000);
    await cdp.send('Input.imeSetComposition', { text: 'にほ', selectionStart: 2, selectionEnd: 2 });
    await page.clock.runFor(1000);
    expect(await searches()).toEqual([]);
    await cdp.send('Input.insertText', { text: '日本' });
    await page.clock.runFor(1000);
    expect(await searches()).toEqual(['日本']);
  });

  test('a cleared search is not sent, and one in flight still says its failure', async () => {
    const page = await popover(snapshot({ view: view() }), { timers: true });
    const box = page.locator('input.search');
    await box.fill('export');
    await page.keyboard.press('Escape');
    await page.clock.runFor(1000);
    expect((await calls(page)).filter(([c]) => c === 'search')).toEqual([]);

    await answer(page, 'search', { deferred: true });
    await box.fill('ledger');
    await page.clock.runFor(300);
    expect((await calls(page)).filter(([c]) => c === 'search').map(([, a]) => a)).toEqual([
      { query: 'ledger' },
    ]);
    await page.getByRole('button', { name: 'Clear the search' }).click();
    await page.evaluate(() => window.__fake.settle('search', { error: 'slow_down' }));
    await page.clock.runFor(100);
    expect(await page.locator('.toast.error').textContent()).toBe(
      "That's a lot at once. Wait a minute, then try again.",
    );
    expect(await box.inputValue()).toBe('');
  });
});
