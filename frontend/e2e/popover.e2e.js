import { describe, expect, test } from 'vitest';
import { answer, calls, emit, screenshot } from './harness.js';
import { page_suite } from './suite.js';
import { runningTicket, snapshot, view, clock, STATUSES } from '../tests/support/views.js';

const suite = page_suite();
const popover = (s) => suite.open('/index.html', s, '#app > *');

const paused = () =>
  view({
    paused: {
      ticket: { id: 't1', name: 'Fix the export', url: 'https://kelpa.example/t/t1' },
      project: { id: 'p1', name: 'Atlas' },
      clock: clock(0),
      pausedAt: '2026-03-04T09:41:00Z',
    },
  });

describe('screens', () => {
  test('sign-in gate: signed out, then signing in with Cancel outside the busy guard', async () => {
    const page = await popover(
      snapshot({ phase: 'signedOut', server: 'https://kelpa.example:8443' }),
    );
    await expect(page.getByRole('heading', { name: 'Kelpa Timer' }).isVisible()).resolves.toBe(
      true,
    );
    await expect(
      page.getByText('Signs in at kelpa.example:8443.', { exact: false }).count(),
    ).resolves.toBe(1);
    await expect(
      page
        .getByText('Kelpa Timer waits in the system tray. Its icon brings this window back.')
        .count(),
    ).resolves.toBe(1);
    await screenshot(page, 'sign-in-gate');
    await answer(page, 'sign_in', { pending: true });
    await page.getByRole('button', { name: 'Sign in with Kelpa' }).click();
    await emit(page, snapshot({ phase: 'signingIn' }));
    await page.getByRole('heading', { name: 'Finish signing in' }).waitFor();
    await page.getByRole('button', { name: 'Cancel' }).click();
    const names = (await calls(page)).map(([c]) => c);
    expect(names).toContain('cancel_sign_in');
    expect(names.indexOf('listen')).toBeLessThan(names.indexOf('snapshot'));
  });

  test('reading screen: a problem of kind offline offers Try again', async () => {
    const page = await popover(
      snapshot({ problem: { kind: 'offline', text: 'Kelpa is out of reach. <b>x</b>' } }),
    );
    await page.getByText('Kelpa is out of reach. <b>x</b>').waitFor();
    expect(await page.locator('b').count()).toBe(0);
    await screenshot(page, 'reading');
    await page.getByRole('button', { name: 'Try again' }).click();
    expect((await calls(page)).some(([c]) => c === 'refresh')).toBe(true);
  });

  test('panel with a running ticket, its status menu and the week', async () => {
    const page = await popover(snapshot({ view: view({ running: runningTicket() }) }));
    await page.locator('.current.running').waitFor();
    expect(await page.locator('.current-clock').textContent()).toBe('0:16:40');
    await screenshot(page, 'panel-running');
    await page.getByRole('button', { name: 'Status: in progress. Move it' }).click();
    await answer(page, 'move_ticket', { value: 'moved' });
    await page.getByRole('menuitem', { name: 'review' }).click();
    await page.getByText('Moved to review').waitFor();
    expect((await calls(page)).find(([c]) => c === 'move_ticket')[1]).toEqual({
      id: 't1',
      to: 'review',
    });
  });

  test('panel with a paused and with no timer', async () => {
    const page = await popover(snapshot({ view: paused() }));
    await page.locator('.current.paused').waitFor();
    expect(await page.locator('.current-sub').textContent()).toBe('Paused 9:41 AM');
    await screenshot(page, 'panel-paused');
    await emit(page, snapshot({ view: view() }));
    await page.locator('.current.idle').waitFor();
    expect(await page.locator('.current-title').textContent()).toBe('Not timing');
    await screenshot(page, 'panel-idle');
  });

  test('mini bar hides the resize strip and expands through set_mini', async () => {
    const page = await popover(snapshot({ mini: true, view: view({ running: runningTicket() }) }));
    await page.locator('.mini.running').waitFor();
    await page.setViewportSize({ width: 340, height: 48 });
    expect(await page.locator('.resize').isHidden()).toBe(true);
    await screenshot(page, 'mini-bar');
    await page.getByRole('button', { name: 'Open out the timer' }).click();
    expect((await calls(page)).find(([c]) => c === 'set_mini')[1]).toEqual({ on: false });
  });
});

describe('header, menu and banners', () => {
  test('the More menu and its entries, and dragging by the header', async () => {
    const page = await popover(snapshot({ view: view() }));
    await page.locator('.top-title, .search-box').first().waitFor();
    await page.locator('.grip').click();
    expect((await calls(page)).some(([c]) => c === 'plugin:window|start_dragging')).toBe(true);
    await page.getByRole('button', { name: 'More' }).click();
    const menu = page.getByRole('menu');
    expect(await menu.locator('.menu-who').textContent()).toBe('Ada · Northwind');
    expect(await menu.getByRole('menuitem').allTextContents()).toEqual([
      'Timesheet',
      'Open Kelpa',
      'Quick bar shortcut…AltShiftSpace',
      'Licences',
      'Sign out',
      'Quit Kelpa Timer 0.4.0',
    ]);
    await screenshot(page, 'more-menu');
    await menu.getByRole('menuitemcheckbox', { name: 'Open at login' }).click();
    await page.getByRole('menu').waitFor({ state: 'detached' });
    expect((await calls(page)).find(([c]) => c === 'set_autostart')[1]).toEqual({ on: true });
    await emit(page, snapshot({ view: view(), autostart: true }));
    await page.getByRole('button', { name: 'More' }).click();
    await page.getByRole('menuitemcheckbox', { name: '✓ Open at login' }).waitFor();
  });

  test('problem, shortcut and update banners', async () => {
    const page = await popover(
      snapshot({
        view: view(),
        update: '0.5.0',
        problem: { kind: 'signIn', text: 'Sign in again to let Kelpa Timer change your day.' },
        shortcut: {
          accelerator: 'Alt+Shift+Space',
          problem:
            "Kelpa Timer couldn't use Alt+Shift+Space for the quick bar (taken). Pick another shortcut.",
        },
      }),
    );
    await page.getByRole('button', { name: 'Sign in again' }).waitFor();
    await page.getByText('Kelpa Timer 0.5.0 is ready').waitFor();
    await screenshot(page, 'banners');
    await page.getByRole('button', { name: 'Change' }).click();
    await page.getByText("Press the quick bar's new shortcut").waitFor();
    expect(await page.getByText('Pick another shortcut.', { exact: false }).count()).toBe(0);
    await screenshot(page, 'shortcut-capture');
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Change' }).waitFor();
    await answer(page, 'install_update', { error: "Kelpa Timer couldn't update: disk full" });
    await page.getByRole('button', { name: 'Restart to update' }).click();
    await page.getByText("Kelpa Timer couldn't update: disk full").waitFor();
  });
});

describe('list', () => {
  test('the to-do placement picker places and starts', async () => {
    const page = await popover(snapshot({ view: view() }));
    await page
      .getByRole('button', { name: 'Time Order paper: say where its time goes first' })
      .click();
    const picker = page.getByRole('group', { name: 'Where the time on Order paper goes' });
    await picker.getByRole('button', { name: 'Research' }).click();
    await picker.getByText('Is this Research on a project?').waitFor();
    await screenshot(page, 'todo-picker');
    await answer(page, 'start', {
      value: {
        status: 200,
        body: {
          ok: true,
          timer: { running: { todo: { name: 'Order paper' }, activity: { name: 'Research' } } },
        },
      },
    });
    await picker.getByRole('button', { name: 'No project' }).click();
    await page.getByText('Timer started · Order paper · Research').waitFor();
    const sent = (await calls(page)).filter(([c]) => c === 'set_todo_time' || c === 'start');
    expect(sent).toEqual([
      [
        'set_todo_time',
        { id: 'd1', timeFor: { kind: 'activity', activityId: 'a3', projectId: null } },
      ],
      ['start', { target: { todoId: 'd1' } }],
    ]);
  });

  test('search with results, then with Nothing matches', async () => {
    const page = await popover(snapshot({ view: view() }));
    await answer(page, 'search', {
      value: {
        read: 'words',
        exact: null,
        tickets: [
          {
            id: 't9',
            key: 'OPS-9',
            name: 'Export the ledger',
            url: 'https://kelpa.example/t/t9',
            status: STATUSES[2],
            project: { name: 'Ops' },
            list: 'Ops',
            paused: false,
            held: false,
            totalMs: 0,
            lastDay: null,
          },
        ],
      },
    });
    const box = page.locator('input.search');
    await box.fill('export');
    await page.getByRole('heading', { name: 'All your projects' }).waitFor();
    expect(await page.locator('.group-head h2').allTextContents()).toEqual([
      'This week',
      'All your projects',
    ]);
    await screenshot(page, 'search-results');
    await answer(page, 'search', { value: { read: 'words', exact: null, tickets: [] } });
    await box.fill('zebra');
    await page.getByRole('heading', { name: 'Nothing matches' }).waitFor();
    expect(await box.evaluate((el) => document.activeElement === el)).toBe(true);
    expect((await calls(page)).filter(([c]) => c === 'search').map(([, a]) => a)).toEqual([
      { query: 'export' },
      { query: 'zebra' },
    ]);
  });

  test('Escape and the arrow keys', async () => {
    const page = await popover(snapshot({ view: view() }));
    const box = page.locator('input.search');
    await box.focus();
    await page.keyboard.press('ArrowDown');
    expect(await page.evaluate(() => document.activeElement.getAttribute('aria-label'))).toBe(
      'Time Standup',
    );
    await page.keyboard.press('ArrowUp');
    expect(await box.evaluate((el) => document.activeElement === el)).toBe(true);
    await page.getByRole('button', { name: 'More' }).click();
    await page.keyboard.press('Escape');
    await page.getByRole('menu').waitFor({ state: 'detached' });
    await box.fill('abc');
    await page.keyboard.press('Escape');
    expect(await box.inputValue()).toBe('');
    await page.keyboard.press('Escape');
    expect((await calls(page)).some(([c]) => c === 'hide')).toBe(true);
  });

  test('the resize strip asks per frame and once on release', async () => {
    const page = await popover(snapshot({ view: view() }));
    const strip = await page.locator('.resize').boundingBox();
    const x = strip.x + strip.width / 2;
    const y = strip.y + strip.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y + 60, { steps: 3 });
    await page.mouse.move(x, y + 120, { steps: 3 });
    await page.mouse.up();
    const sizes = (await calls(page)).filter(([c]) => c === 'resize_window').map(([, a]) => a);
    expect(sizes.at(-1)).toEqual({ height: 680, done: true });
    expect(sizes.slice(0, -1).every((a) => a.done === false)).toBe(true);
  });

  test('game mode shows the character card in the face and speaks of quests', async () => {
    const page = await popover(
      snapshot({
        view: view({ game: true, hunter: { art: 'tide-male-master' }, running: runningTicket() }),
      }),
    );
    await page.locator('.face.running:not(.plain) img[src*="tide-male-master"]').waitFor();
    expect(await page.locator('input.search').getAttribute('placeholder')).toBe(
      'Quest, to-do, key or link',
    );
    expect(
      await page
        .locator('img')
        .evaluateAll((imgs) => imgs.every((i) => i.complete && i.naturalWidth > 0)),
    ).toBe(true);
    await screenshot(page, 'panel-game');
  });

  test('the sleek look in light mode', async () => {
    const page = await popover(
      snapshot({
        view: view({ running: runningTicket(), windowLook: { name: 'sleek', mode: 'light' } }),
      }),
    );
    await page.locator('html[data-look="sleek"][data-mode="light"]').waitFor({ state: 'attached' });
    await screenshot(page, 'panel-sleek-light');
  });

  // The expected colours are the tokens' own values, mixed by the browser from a probe.
  test.each([
    [
      'sakura in the slate shade',
      { theme: 'sakura', shade: 'slate' },
      'color-mix(in oklab, #1c1016, white 9%)',
      'color-mix(in oklab, #9d828e, white 20%)',
    ],
    ['the sleek look, dark', { name: 'sleek', mode: 'dark' }, '#151617', '#8a8d95'],
  ])('computed colours: %s', async (_, look, card, ash) => {
    const page = await popover(snapshot({ view: view({ windowLook: look }) }));
    await page.locator('.week-label').waitFor();
    const seen = await page.evaluate(
      ([c, a]) => {
        const probe = document.createElement('span');
        document.body.append(probe);
        const resolve = (value) => {
          probe.style.color = value;
          return getComputedStyle(probe).color;
        };
        const want = { card: resolve(c), ash: resolve(a) };
        probe.remove();
        return {
          want,
          got: {
            card: getComputedStyle(document.querySelector('.window')).backgroundColor,
            ash: getComputedStyle(document.querySelector('.week-label')).color,
          },
        };
      },
      [card, ash],
    );
    expect(seen.got).toEqual(seen.want);
  });

  test('the mark is served under its hashed /assets/ name', async () => {
    const page = await popover(snapshot({ phase: 'signedOut' }));
    const src = await page.locator('.gate .mark').getAttribute('src');
    expect(src).toMatch(/^\/assets\/mark-[\w-]{8}\.png$/);
    expect(
      await page.locator('.gate .mark').evaluate((img) => img.complete && img.naturalWidth === 112),
    ).toBe(true);
  });
});

describe('offline page', () => {
  const offline = (query) => suite.open(`/offline.html${query}`, null, '.offline-card');

  test('without a target it only says so', async () => {
    const page = await offline('');
    expect(await page.locator('.offline-card p').textContent()).toBe(
      "Kelpa didn't answer. Check your connection, then try again. Your timer keeps running in the menu bar or the system tray.",
    );
    expect(await page.getByRole('button', { name: 'Try again' }).isDisabled()).toBe(true);
  });

  test('Try again navigates to the target once', async () => {
    const page = await offline('?to=HTTPS%3A%2F%2Fkelpa.example%3A8443%2Ffocus');
    expect(await page.locator('.offline-card p').textContent()).toMatch(
      /^kelpa\.example:8443 didn't answer\./,
    );
    await screenshot(page, 'offline');
    await page.route('https://kelpa.example:8443/**', (route) =>
      route.fulfill({ status: 200, contentType: 'text/html', body: 'back' }),
    );
    await Promise.all([
      page.waitForURL('https://kelpa.example:8443/focus'),
      page.getByRole('button', { name: 'Try again' }).click(),
    ]);
  });
});
