import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import { answer, calls, emit, open_browser, open_page, screenshot, serve_dist } from './harness.js';
import { runningTicket, snapshot, view, clock, STATUSES } from '../tests/support/views.js';

let server;
let browser;
let current;

beforeAll(async () => {
  server = await serve_dist();
  browser = await open_browser();
});
afterAll(async () => {
  await browser?.close();
  await server?.close();
});
afterEach(async () => {
  if (!current) return;
  const errors = await current.check();
  await current.page.close();
  current = null;
  expect(errors).toEqual([]);
});

async function popover(s) {
  current = await open_page(browser, server.origin, '/index.html', s);
  await current.page.locator('#app > *').first().waitFor();
  return current.page;
}

const paused = () => view({
  paused: { ticket: { id: 't1', name: 'Fix the export', url: 'https://kelpa.example/t/t1' },
    project: { id: 'p1', name: 'Atlas' }, clock: clock(0), pausedAt: '2026-03-04T09:41:00Z' },
});

describe('screens', () => {
  test('sign-in gate: signed out, then signing in with Cancel outside the busy guard', async () => {
    const page = await popover(snapshot({ phase: 'signedOut', server: 'https://kelpa.example:8443' }));
    await expect(page.getByRole('heading', { name: 'Kelpa Timer' }).isVisible()).resolves.toBe(true);
    await expect(page.getByText('Signs in at kelpa.example:8443.', { exact: false }).count()).resolves.toBe(1);
    await expect(page.getByText('Kelpa Timer waits in the system tray. Its icon brings this window back.').count()).resolves.toBe(1);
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
    const page = await popover(snapshot({ problem: { kind: 'offline', text: 'Kelpa is out of reach. <b>x</b>' } }));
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
    expect((await calls(page)).find(([c]) => c === 'move_ticket')[1]).toEqual({ id: 't1', to: 'review' });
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
