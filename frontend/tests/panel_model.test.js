import { describe, expect, test } from 'vitest';
import { build_panel_model, make_live_reader } from '../src/popover/panel_model.js';
import { card_art_url } from '../src/popover/cards.js';
import {
  AS_OF,
  T0,
  clock,
  runningTicket,
  snapshot,
  ticket,
  view,
  STATUSES,
} from './support/views.js';

const model = (v, { now = T0, search = '', reply = null, ...over } = {}) =>
  build_panel_model(snapshot({ view: v, ...over }), now, search, reply);
const rows = (m, key) => m.groups.find((g) => g.key === key)?.rows ?? [];
const row = (m, key) => m.groups.flatMap((g) => g.rows).find((r) => r.key === key);

describe('groups while not searching', () => {
  test('today, the done fold and earlier this week with their sums', () => {
    const m = model(view());
    expect(m.groups.map((g) => [g.key, g.label, g.sum])).toEqual([
      ['today', 'Today', '1:30'],
      ['done', null, '1 done today'],
      ['earlier', 'Earlier this week', '8:30'],
    ]);
    expect(rows(m, 'today').map((r) => r.key)).toEqual(['meeting:m1', 'ticket:t1', 'todo:d1']);
    expect(rows(m, 'done').map((r) => r.key)).toEqual(['todo:d2']);
    expect(rows(m, 'earlier').map((r) => [r.key, r.when, r.time])).toEqual([
      ['ticket:t2', 'Mon', '1h 30m'],
    ]);
    expect(m.empty).toBeNull();
  });

  test('null entries in the plan and the meetings are skipped, in the list and in a search', () => {
    const v = view();
    const odd = { ...v, plan: [null, ...v.plan, null], meetings: [null, ...v.meetings] };
    expect(model(odd).groups).toEqual(model(v).groups);
    expect(model(odd, { search: 'paper' }).groups).toEqual(model(v, { search: 'paper' }).groups);
  });

  test('a running ticket that is also planned is listed once, live, with the pause action', () => {
    const m = model(view({ running: runningTicket() }));
    const t = row(m, 'ticket:t1');
    expect(m.groups.flatMap((g) => g.rows).filter((r) => r.key === 'ticket:t1')).toHaveLength(1);
    expect(t).toMatchObject({
      live: true,
      now: true,
      current: true,
      time: '0:16:40',
      action: { kind: 'pause' },
      label: 'Pause Fix the export',
      startTitle: 'Pause',
    });
  });

  test.each([
    [
      'shipping, idle',
      undefined,
      'done',
      { done: true, action: null, label: 'Fix the export is done', startTitle: 'Done' },
    ],
    [
      'shipping, running',
      runningTicket(),
      'today',
      { done: true, action: { kind: 'pause' }, label: 'Pause Fix the export' },
    ],
  ])('a ticket on a shipping status: %s', (_, running, group, expected) => {
    const shipping = { name: 'shipping', color: '#22c55e', role: 'shipping' };
    const v = view({ running });
    v.plan[0].status = shipping;
    const m = model(v);
    expect(row(m, 'ticket:t1')).toMatchObject(expected);
    expect(rows(m, group).some((r) => r.key === 'ticket:t1')).toBe(true);
  });

  test.each([
    ['59.5 minutes ahead', '2026-03-04T10:59:30Z', false, 'in 1h', true],
    ['61 minutes ahead', '2026-03-04T11:01:00Z', false, null, true],
    ['started', '2026-03-04T09:50:00Z', false, 'Now', true],
    ['wrapped', '2026-03-04T11:00:00Z', true, 'Ended', false],
  ])('a meeting %s', (_, startsAt, wrapped, when, soon) => {
    const m = model(
      view({
        meetings: [
          { id: 'm 1', title: 'Standup', startsAt, endsAt: '2026-03-04T12:00:00Z', wrapped },
        ],
      }),
    );
    const r = m.groups.flatMap((g) => g.rows).find((x) => x.kind === 'meeting');
    expect(r).toMatchObject({ when, soon, open: { kind: 'page', path: '/meetings/m%201' } });
    if (wrapped)
      expect(r).toMatchObject({
        action: null,
        label: 'Standup is wrapped up',
        startTitle: 'Wrapped up',
      });
    else
      expect(r).toMatchObject({
        action: { kind: 'start', target: { meetingId: 'm 1' } },
        label: 'Time Standup',
      });
  });

  test.each([
    [
      'no activity',
      {},
      { kind: 'ask', todoId: 'd1' },
      'Say where its time goes',
      'Time Order paper: say where its time goes first',
    ],
    [
      'needed activity without a project',
      { activity: { id: 'a1', name: 'Support' } },
      { kind: 'ask', todoId: 'd1' },
      'Support',
      'Time Order paper: say where its time goes first',
    ],
    [
      'needed activity with a project',
      { activity: { id: 'a1', name: 'Support' }, project: { id: 'p1', name: 'Atlas' } },
      { kind: 'start', target: { todoId: 'd1' } },
      'Atlas',
      'Start a timer on Order paper',
    ],
    [
      'activity missing from the list',
      { activity: { id: 'zz', name: 'Gone' } },
      { kind: 'ask', todoId: 'd1' },
      'Gone',
      'Time Order paper: say where its time goes first',
    ],
    [
      'personal',
      { personal: true },
      { kind: 'start', target: { todoId: 'd1' } },
      'Personal',
      'Start a timer on Order paper',
    ],
  ])('a to-do with %s', (_, over, action, project, label) => {
    const v = view();
    Object.assign(v.plan[1], over);
    const r = row(model(v), 'todo:d1');
    expect(r).toMatchObject({ action, project, label });
  });

  test('without an activities list no to-do asks', () => {
    const v = view({ activities: undefined });
    const m = model(v);
    expect(row(m, 'todo:d1').action).toEqual({ kind: 'start', target: { todoId: 'd1' } });
    expect(m.todoTimes.size).toBe(0);
  });

  test('recent activities need a minute; the running activity is listed even with none', () => {
    const v = view({
      recentActivities: [
        { activity: { id: 'a2', name: 'Admin' }, project: null, todayMs: 59_000 },
        {
          activity: { id: 'a3', name: 'Research' },
          project: { id: 'p1', name: 'Atlas' },
          todayMs: 60_000,
        },
      ],
      running: { activity: { id: 'a2', name: 'Admin' }, clock: clock(5000, 1) },
    });
    const m = model(v);
    expect(
      rows(m, 'today')
        .filter((r) => r.kind === 'activity')
        .map((r) => [r.key, r.title, r.time]),
    ).toEqual([
      ['activity:a3|p1', 'Research · Atlas', '1m'],
      ['activity:a2|', 'Admin', '0:00:05'],
    ]);
  });

  test('an activity on a paused project is held and explains why', () => {
    const v = view({
      recentActivities: [
        {
          activity: { id: 'a3', name: 'Research' },
          project: { id: 'p2', name: 'Borealis' },
          todayMs: 120_000,
        },
      ],
    });
    const r = row(model(v), 'activity:a3|p2');
    expect(r.held).toBe(true);
    expect(r.action).toEqual({ kind: 'start', target: { activityId: 'a3', projectId: 'p2' } });
    expect(r.label).toBe(
      'Borealis is on hold: timers on it are stopped for now. Ask an admin before doing more.',
    );
  });

  test('personal time is listed once it has a minute or runs', () => {
    expect(row(model(view()), 'personal')).toBeUndefined();
    const m = model(view({ personal: { today: clock(120_000) } }));
    expect(row(m, 'personal')).toMatchObject({
      title: 'Personal time',
      time: '2m',
      label: 'Time personal time, only for you',
    });
  });

  test('earlier sum is never negative and an empty week names a quest in game mode', () => {
    const m = model(
      view({
        game: true,
        plan: [],
        meetings: [],
        weekTickets: [],
        today: clock(9e6),
        week: clock(1e6),
      }),
    );
    expect(m.groups).toEqual([
      { key: 'today', label: 'Today', tone: 'plain', sum: '2:30', rows: [] },
    ]);
    expect(m.empty).toBe(
      'Nothing timed this week yet. Find a quest or a to-do above, or plan your day on Today in Kelpa.',
    );
    const e = model(
      view({
        plan: [],
        meetings: [],
        today: clock(9e6),
        week: clock(1e6),
        weekTickets: [ticket({ id: 't9', lastDay: '2026-03-03' })],
      }),
    );
    expect(e.groups.at(-1).sum).toBe('0:00');
  });

  test('a held ticket without its timer shows the lock reason', () => {
    const v = view({
      weekTickets: [
        ticket({ id: 't7', paused: true, lastDay: '2026-03-04', project: { name: 'Borealis' } }),
      ],
      plan: [],
      pauseNotice: 'budget',
    });
    const r = row(model(v), 'ticket:t7');
    expect(r.held).toBe(true);
    expect(r.label).toBe(
      'Borealis is paused: it reached its monthly budget, so timers on it are stopped. Talk to an admin before doing more.',
    );
  });

  test('a status colour that is not #rrggbb gives no dot and no chip colours', () => {
    const bad = { name: 'odd', color: 'red;background:url(x)', role: 'open' };
    const v = view({
      running: runningTicket({
        ticket: { ...runningTicket().ticket, status: bad, statuses: [bad, STATUSES[0]] },
      }),
    });
    v.plan[0].status = bad;
    const m = model(v);
    expect(row(m, 'ticket:t1').dot).toBeNull();
    expect(m.current.status).toEqual({
      ticketId: 't1',
      name: 'odd',
      text: null,
      fill: null,
      ink: null,
      menu: ['to do'],
    });
  });
});

describe('current timer', () => {
  test('idle', () => {
    expect(model(view()).current).toEqual({
      kind: 'idle',
      title: 'Not timing',
      sub: 'Press ▶ on anything below, or search above',
    });
  });

  test('a running ticket with its status menu', () => {
    const c = model(view({ running: runningTicket() })).current;
    expect(c).toMatchObject({
      kind: 'running',
      on: 'ticket',
      title: 'Fix the export',
      sub: 'VRX-142 · Atlas',
      clock: '0:16:40',
      clockTitle: 'Your total on this ticket',
      tag: null,
      open: { kind: 'link', url: 'https://kelpa.example/t/t1' },
      openLabel: 'Open the ticket in Kelpa',
      stopLabel: 'Stop Fix the export',
      todo: null,
    });
    expect(c.status).toMatchObject({
      name: 'in progress',
      fill: '#5b6cff',
      ink: '#000000',
      menu: ['to do', 'review', 'done'],
    });
  });

  test('a paused ticket shows when it paused and the item total, without a menu', () => {
    const c = model(
      view({
        paused: {
          ticket: { id: 't1', name: 'Fix the export' },
          pausedAt: '2026-03-04T09:41:00Z',
          clock: clock(0),
        },
      }),
    ).current;
    expect(c.sub.replace(/\u202f/g, ' ')).toBe('Paused 9:41 AM');
    expect(c.clock).toBe('0:45:00');
    expect(c.status.menu).toBeNull();
    expect(c.resumeLabel).toBe('Resume Fix the export');
  });

  test.each([
    [
      'meeting',
      { meeting: { id: 'm1', name: 'Standup' } },
      'Standup',
      '10:30 – 10:45 AM',
      'Meeting',
    ],
    [
      'activity with a to-do',
      { activity: { id: 'a1', name: 'Support' }, todo: { id: 'd1', name: 'Order paper' } },
      'Order paper',
      'Support',
      'Support',
    ],
    ['activity alone', { activity: { id: 'a2', name: 'Admin' } }, 'Admin', 'No project', 'Admin'],
    [
      'personal',
      { personal: true },
      'Personal time',
      'Only for you, kept off your timesheet',
      'Personal',
    ],
    [
      'to-do',
      { todo: { id: 'd1', name: 'Order paper' }, project: { id: 'p1', name: 'Atlas' } },
      'Order paper',
      'Atlas',
      'To-do',
    ],
    ['nothing named', { project: { id: 'p1', name: 'Atlas' } }, 'Atlas', 'Atlas', null],
    ['nothing at all', {}, 'Timer', '', null],
  ])('running %s', (_, entry, title, sub, tag) => {
    const c = model(view({ running: { clock: clock(0, 1), ...entry } })).current;
    expect([c.title, c.sub.replace(/\u202f/g, ' '), c.tag]).toEqual([title, sub, tag]);
  });

  test('a running to-do that is not done can be ticked off', () => {
    const c = model(
      view({ running: { todo: { id: 'd1', name: 'Order paper' }, clock: clock(0, 1) } }),
    ).current;
    expect(c.todo).toEqual({ id: 'd1', title: 'Order paper' });
    const done = model(
      view({ running: { todo: { id: 'd2', name: 'Call the bank' }, clock: clock(0, 1) } }),
    ).current;
    expect(done.todo).toBeNull();
  });
});

describe('search', () => {
  const reply = (over) => ({ read: 'words', exact: null, tickets: [], query: 'export', ...over });

  test('a pasted link read as clickup with no exact match', () => {
    const m = model(view(), {
      search: 'https://app.clickup.com/t/x',
      reply: reply({ read: 'clickup', query: 'https://app.clickup.com/t/x' }),
    });
    expect(m.groups).toEqual([
      { key: 'exact', label: 'No ticket for that ClickUp link', tone: 'plain', sum: '', rows: [] },
    ]);
    expect(m.hint).toBe(
      "Nothing you can see matches it. You may not be on that ticket's project yet.",
    );
    const g = model(view({ game: true }), {
      search: 'x',
      reply: reply({ read: 'clickup', query: 'x' }),
    });
    expect(g.groups[0].label).toBe('No quest for that ClickUp link');
  });

  test('an exact hit is one found row', () => {
    const m = model(view(), {
      search: 'VRX-7',
      reply: reply({ read: 'key', query: 'VRX-7', exact: ticket({ id: 't7', key: 'VRX-7' }) }),
    });
    expect(m.groups[0]).toMatchObject({ key: 'exact', label: 'From the key', tone: 'found' });
    expect(m.groups[0].rows[0]).toMatchObject({
      key: 'ticket:t7',
      exact: true,
      ticketKey: 'VRX-7',
    });
  });

  test('a ticket found locally and by the service is listed once, under This week', () => {
    const m = model(view(), {
      search: 'export',
      reply: reply({
        tickets: [ticket(), ticket({ id: 't8', name: 'Export again', key: 'VRX-8' })],
      }),
    });
    expect(m.groups.map((g) => [g.key, g.label, g.sum, g.rows.map((r) => r.key)])).toEqual([
      ['mine', 'This week', '1', ['ticket:t1']],
      ['all', 'All your projects', '1', ['ticket:t8']],
    ]);
    expect(m.hint).toBe(
      "Searching tickets and to-dos in every project you're on. Paste a link or a key to jump straight to one.",
    );
    expect(m.empty).toBeNull();
  });

  test('nothing local shows no group until the reply, then Nothing matches', () => {
    const before = model(view(), { search: 'zebra' });
    expect(before.groups).toEqual([]);
    expect(before.hint).toBe('Searching every project you’re on…'.replace('’', "'"));
    const after = model(view(), { search: 'zebra', reply: reply({ query: 'zebra' }) });
    expect(after.groups).toEqual([
      { key: 'none', label: 'Nothing matches', tone: 'plain', sum: '', rows: [] },
    ]);
  });

  test('a reply for another query does not count', () => {
    const m = model(view(), { search: 'zebra', reply: reply({ query: 'zebr' }) });
    expect(m.groups).toEqual([]);
  });

  test('an activity chip alone still shows the Activities head', () => {
    const m = model(view(), { search: 'admi' });
    expect(m.groups).toEqual([
      { key: 'activities', label: 'Activities', tone: 'plain', sum: '1', rows: [] },
    ]);
    expect(m.activities).toEqual([
      {
        key: 'chip:a2',
        id: 'a2',
        name: 'Admin',
        rule: 'none',
        now: false,
        start: { activityId: 'a2' },
        label: 'Time Admin',
      },
    ]);
  });

  test('to-dos match on title, project or activity; quick commands do not search', () => {
    expect(model(view(), { search: 'paper' }).groups.map((g) => g.key)).toEqual(['todos']);
    expect(model(view(), { search: '/todo paper' }).groups[0].key).toBe('today');
  });
});

describe('face and pickers', () => {
  test.each([
    [{ game: true, hunter: { art: 'bloom-female-hunter' } }, 'bloom-female-hunter', true],
    [{ game: true, hunter: { art: 'feast-male-hunter' } }, 'feast-male-hunter', false],
    [{ game: false, hunter: { art: 'bloom-female-hunter' } }, null, false],
  ])('face of %o', (over, face, hasCard) => {
    const m = model(view(over));
    expect(m.face).toBe(face);
    expect(Boolean(card_art_url(m.face))).toBe(hasCard);
  });

  test('project picks name paused projects by their notice', () => {
    expect(model(view({ pauseNotice: 'hold' })).picker).toEqual([
      { id: 'p1', name: 'Atlas', paused: false, label: 'On Atlas' },
      {
        id: 'p2',
        name: 'Borealis',
        paused: true,
        label:
          'Borealis is on hold: timers on it are stopped for now. Ask an admin before doing more.',
      },
    ]);
  });

  test('no view gives no model', () => {
    expect(build_panel_model(snapshot(), T0, '', null)).toBeNull();
  });
});

describe('live texts read tick by tick', () => {
  // What a whole redraw shows for the texts the tick keeps up to date.
  const drawn = (snap, at) => {
    const m = build_panel_model(snap, at, '', null);
    const sum = (key) => m.groups.find((g) => g.key === key)?.sum;
    return {
      running: snap.view.running ? m.current.clock : null,
      week: m.week.text,
      weekNote: m.week.note,
      today: sum('today'),
      earlier: sum('earlier'),
    };
  };
  const ticked = (t) => ({
    running: t.running,
    week: t.week,
    weekNote: t.weekNote,
    today: t.sums.today,
    earlier: t.sums.earlier,
  });
  // One reader fed ticks of uneven phase, so every whole second and minute is crossed.
  const ticks = (snap, from, to, step = 730) => {
    const out = [];
    for (let at = from; at <= to; at += step) out.push([snap, T0 + at]);
    return out;
  };
  // A two-minute workday from T0, so the pace runs and the week turns from on pace to behind.
  const guided = (over = {}) => ({
    workdays: [{ start: AS_OF, end: '2026-03-04T10:02:00Z' }],
    months: [{ month: '2026-03', inWeek: 5, workdays: 22 }],
    projects: [
      {
        id: 'p1',
        name: 'Atlas',
        tracked: clock(32_370_000, 1),
        guidedMs: 54_000_000,
        hours: [],
      },
      { id: 'p3', name: 'Cirrus', tracked: clock(1_000, 0), guidedMs: 18_000_000, hours: [] },
    ],
    ...over,
  });
  const moving = { today: clock(5_370_000, 1), week: clock(35_970_000, 1) };
  const running = snapshot({ view: view({ running: runningTicket(), ...moving }) });
  const inGuidedWeek = snapshot({
    view: view({ running: runningTicket(), weekGuidance: guided(), ...moving }),
  });
  const paused = snapshot({
    view: view({
      running: null,
      paused: { ...runningTicket(), pausedAt: AS_OF },
      weekGuidance: guided(),
    }),
  });
  const newDay = snapshot({
    view: view({
      running: runningTicket({ clock: clock(1_000_000, 1, '2026-03-04T10:00:40Z') }),
      today: clock(5_370_000, 1, '2026-03-04T10:00:40Z'),
      week: clock(35_970_000, 1, '2026-03-04T10:01:10Z'),
    }),
  });
  const late = snapshot({
    receivedAt: T0 + 3_000,
    view: view({ running: runningTicket({ itemClock: clock(7_199_500, 1) }), ...moving }),
  });
  const noMoment = snapshot({
    view: view({ asOf: undefined, running: runningTicket(), weekGuidance: guided() }),
  });

  test.each([
    ['a running timer', ticks(running, 0, 130_000)],
    ['a running timer in a guided week', ticks(inGuidedWeek, 0, 130_000)],
    ['a paused timer', ticks(paused, 0, 130_000)],
    ['a day and a week that begin while it runs', ticks(newDay, 0, 100_000)],
    ['a view stored late, with the item total', ticks(late, 0, 70_000)],
    ['a view without its moment', ticks(noMoment, 0, 70_000)],
    [
      'new states one after another, and the first again',
      [
        ...ticks(inGuidedWeek, 0, 20_000),
        ...ticks(paused, 20_500, 40_000),
        ...ticks(late, 40_500, 60_000),
        ...ticks(newDay, 60_500, 80_000),
        ...ticks(inGuidedWeek, 80_500, 100_000),
      ],
    ],
  ])('%s: each tick gives the texts a whole redraw would', (_, steps) => {
    const read = make_live_reader();
    const seen = new Set();
    for (const [snap, at] of steps) {
      const want = drawn(snap, at);
      const got = ticked(read(snap, at));
      if (want.earlier === undefined) delete got.earlier;
      expect(got, `at T0 + ${at - T0} ms`).toEqual(want);
      seen.add(JSON.stringify(want));
    }
    // The texts did move: the case exercised the changes, not one frozen reading.
    expect(seen.size).toBeGreaterThan(1);
  });

  test('no view reads as nothing', () => {
    expect(make_live_reader()(snapshot(), T0)).toBeNull();
  });
});
