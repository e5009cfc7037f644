// Small snapshot fixtures shared by the unit and end-to-end tests.
export const AS_OF = '2026-03-04T10:00:00Z';
export const T0 = Date.parse(AS_OF);

export const clock = (ms, rate = 0, resetsAt = null) => ({ ms, rate, resetsAt });

export function snapshot(over = {}) {
  return {
    phase: 'ready',
    view: null,
    receivedAt: T0,
    problem: null,
    server: 'https://kelpa.example',
    autostart: false,
    pinned: true,
    mini: false,
    notifications: true,
    look: null,
    version: '0.4.0',
    platform: 'linux',
    update: null,
    shortcut: { accelerator: 'Alt+Shift+Space', problem: null },
    ...over,
  };
}

const statuses = [
  { name: 'to do', color: '#87909e', role: 'open' },
  { name: 'in progress', color: '#5b6cff', role: 'active' },
  { name: 'review', color: '#f59e0b', role: 'review' },
  { name: 'done', color: '#22c55e', role: 'done' },
];

export const ticket = (over = {}) => ({
  id: 't1',
  key: 'VRX-142',
  name: 'Fix the export',
  url: 'https://kelpa.example/t/t1',
  status: statuses[1],
  project: { name: 'Atlas' },
  list: 'Sprint 9',
  paused: false,
  held: false,
  totalMs: 2_700_000,
  lastDay: '2026-03-04',
  ...over,
});

export function view(over = {}) {
  return {
    asOf: AS_OF,
    day: '2026-03-04',
    game: false,
    today: clock(5_400_000),
    week: clock(36_000_000),
    member: { name: 'Ada', workspace: 'Northwind' },
    links: { timesheet: 'https://kelpa.example/timesheet', app: 'https://kelpa.example/focus' },
    projects: [
      { id: 'p1', name: 'Atlas', lead: 'Mara', paused: false, held: false },
      { id: 'p2', name: 'Borealis', lead: null, paused: true, held: false },
    ],
    activities: [
      { id: 'a1', name: 'Support', rule: 'needed' },
      { id: 'a2', name: 'Admin', rule: 'none' },
      { id: 'a3', name: 'Research', rule: 'optional' },
    ],
    plan: [
      {
        kind: 'quest',
        id: 't1',
        title: 'Fix the export',
        key: 'VRX-142',
        url: 'https://kelpa.example/t/t1',
        status: statuses[1],
        project: { name: 'Atlas' },
        totalMs: 2_700_000,
      },
      { kind: 'todo', id: 'd1', title: 'Order paper', done: false, personal: false, todayMs: 0 },
      {
        kind: 'todo',
        id: 'd2',
        title: 'Call the bank',
        done: true,
        personal: true,
        todayMs: 600_000,
      },
    ],
    meetings: [
      {
        id: 'm1',
        title: 'Standup',
        startsAt: '2026-03-04T10:30:00Z',
        endsAt: '2026-03-04T10:45:00Z',
        wrapped: false,
        totalMs: 0,
      },
    ],
    weekTickets: [
      ticket(),
      ticket({
        id: 't2',
        key: 'VRX-99',
        name: 'Draft the report',
        lastDay: '2026-03-02',
        totalMs: 5_400_000,
        status: statuses[0],
        project: { name: 'Atlas' },
      }),
    ],
    recentActivities: [],
    personal: { today: clock(0) },
    ...over,
  };
}

export const runningTicket = (over = {}) => ({
  ticket: {
    id: 't1',
    key: 'VRX-142',
    name: 'Fix the export',
    url: 'https://kelpa.example/t/t1',
    status: statuses[1],
    statuses,
  },
  project: { id: 'p1', name: 'Atlas' },
  clock: clock(1_000_000, 1),
  ...over,
});

export const STATUSES = statuses;
