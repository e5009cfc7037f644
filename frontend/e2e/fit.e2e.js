// What must fit in the 340 px popover at either desktop scale, with the real fonts: the current
// timer's state word and its project are never cut.
import { describe, expect, test } from 'vitest';
import { screenshot } from './harness.js';
import { page_suite } from './suite.js';
import { clock, snapshot, STATUSES, view } from '../tests/support/views.js';

const ticket = {
  id: 't-142',
  key: 'WEB-142',
  name: 'Hero section copy',
  url: 'https://kelpa.example/t/t-142',
  status: { ...STATUSES[1], name: 'In progress' },
};
const project = { id: 'p-web', name: 'Website relaunch' };
const plan = [
  {
    kind: 'quest',
    id: ticket.id,
    title: ticket.name,
    key: ticket.key,
    url: ticket.url,
    status: ticket.status,
    project,
    totalMs: 4_200_000,
  },
];

const timers = {
  running: view({
    plan,
    running: { ticket: { ...ticket, statuses: STATUSES }, project, clock: clock(1_500_000, 1) },
  }),
  paused: view({
    plan,
    paused: { ticket, project, clock: clock(0), pausedAt: '2026-03-04T09:41:00Z' },
  }),
};

// The texts of the current timer that are cut: those wider than their box.
const cut = (page) =>
  page
    .locator('section.current')
    .evaluate((current) =>
      [...current.querySelectorAll('.current-sub, .current-sub *, .resume, .status')]
        .filter((el) => el.scrollWidth > el.clientWidth)
        .map((el) => el.textContent),
    );

// Each look draws with its own font.
const looks = { plain: null, sleek: { name: 'sleek', mode: 'dark' } };
const cases = Object.keys(timers).flatMap((kind) => Object.keys(looks).map((look) => [kind, look]));

describe.each([1, 2])('at scale %i', (scale) => {
  const suite = page_suite({ scale });

  test.each(cases)(
    'the %s timer in the %s look shows its state and project whole',
    async (kind, look) => {
      const s = snapshot({ view: timers[kind], look: looks[look] });
      const page = await suite.open('/index.html', s, 'section.current');
      await page.evaluate(() => document.fonts.ready);
      await screenshot(page, `current-${kind}-${look}-scale-${scale}`);
      expect(await cut(page)).toEqual([]);
      const sub = await page.locator('section.current .current-sub').textContent();
      expect(sub).toBe(kind === 'paused' ? 'Paused 9:41 AM' : 'WEB-142 · Website relaunch');
    },
  );
});
