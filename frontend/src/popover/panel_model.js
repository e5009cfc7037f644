// The view model of the timer panel and the mini bar, rebuilt from the snapshot on every draw.
import { server_clock } from './clock.js';
import { finite, format_clock, format_hm, format_short, format_time_of_day, format_time_range,
  join_dot, parse_instant, weekday_name } from './format.js';
import { build_week_model } from './week.js';
import { is_hex_color, readable_text_color, status_ink_color } from './colors.js';
import { find_query } from './quick_input.js';
import { build_search_groups } from './search_groups.js';

const list = (v) => (Array.isArray(v) ? v : []);
const text = (v) => (typeof v === 'string' ? v : null);
const DONE_ROLES = new Set(['done', 'shipping', 'live', 'closed']);
const MINUTE = 60000;

export const TODAY_PAGE = { kind: 'page', path: '/focus' };

export function meeting_page(id) {
  return { kind: 'page', path: `/meetings/${encodeURIComponent(String(id ?? ''))}` };
}

export function project_paused_text(name, lead, notice, held) {
  if (notice === 'budget' && !held) {
    const talk = lead ? `Talk to ${lead}, the project lead,` : 'Talk to an admin';
    return `${name} is paused: it reached its monthly budget, so timers on it are stopped. ${talk} before doing more.`;
  }
  return `${name} is on hold: timers on it are stopped for now. Ask an admin before doing more.`;
}

function entry_kind(entry) {
  if (entry.meeting) return 'meeting';
  if (entry.activity) return 'activity';
  if (entry.ticket) return 'ticket';
  if (entry.personal === true) return 'personal';
  if (entry.todo) return 'todo';
  return 'ticket';
}

function button_labels(name, runs, paused, kind) {
  if (runs) return { label: `Pause ${name}`, startTitle: 'Pause' };
  if (paused) return { label: `Resume ${name}`, startTitle: 'Resume' };
  if (kind === 'meeting') return { label: `Time ${name}`, startTitle: 'Time this meeting' };
  return { label: `Start a timer on ${name}`, startTitle: 'Start timer' };
}

function row_action(runs, paused, target) {
  if (runs) return { kind: 'pause' };
  if (paused) return { kind: 'resume' };
  return { kind: 'start', target };
}

function status_model(ticketId, status, statuses) {
  if (!status) return null;
  const color = is_hex_color(status.color) ? status.color : null;
  const name = text(status.name) ?? '';
  return {
    ticketId,
    name,
    text: color ? readable_text_color(color) : null,
    fill: color,
    ink: color ? status_ink_color(color) : null,
    menu: Array.isArray(statuses)
      ? statuses.map((s) => text(s?.name)).filter((n) => n !== null && n !== name)
      : null,
  };
}

// One build: everything the rows need from the snapshot at one local moment.
function context(snapshot, localNow, searchText, searchReply) {
  const view = snapshot.view;
  const clock = server_clock(view, snapshot.receivedAt);
  const read = (c) => clock.read(c, localNow);
  const S = clock.serverNow(localNow);
  const item = view.game === true ? 'quest' : 'ticket';
  const q = find_query(searchText);
  const running = view.running ?? null;
  const paused = running ? null : view.paused ?? null;
  const runningClock = running ? format_clock(read(running.itemClock ?? running.clock)) : null;
  const weekTickets = list(view.weekTickets);
  const plan = list(view.plan);
  return {
    snapshot, view, read, S, item, q,
    reply: searchReply && searchReply.query === q ? searchReply : null,
    running, paused, runningClock,
    plan, meetings: list(view.meetings), weekTickets,
    weekById: new Map(weekTickets.map((t) => [t?.id, t])),
    planIds: new Set(plan.map((p) => p?.id)),
    day: text(view.day),
    projects: list(view.projects),
    activities: Array.isArray(view.activities) ? view.activities : null,
  };
}

// runs / paused tests: the running entry holds the item, else the paused entry does.
function timer_state(ctx, holds) {
  const runs = Boolean(ctx.running && holds(ctx.running));
  const paused = !runs && !ctx.running && Boolean(ctx.paused && holds(ctx.paused));
  return { runs, paused };
}

export function ticket_item_from_quest(ctx, quest) {
  const week = ctx.weekById.get(quest.id);
  return {
    id: quest.id, name: text(quest.title) ?? '', key: text(quest.key) ?? text(week?.key),
    url: text(quest.url), status: quest.status ?? null,
    project: text(quest.project?.name) ?? text(week?.project?.name),
    paused: week ? week.paused === true : false, held: week ? week.held === true : false,
    totalMs: finite(quest.totalMs), lastDay: ctx.day,
  };
}

export function ticket_item_from_ticket(t) {
  return {
    id: t?.id, name: text(t?.name) ?? '', key: text(t?.key), url: text(t?.url), status: t?.status ?? null,
    project: text(t?.project?.name) ?? text(t?.list), paused: t?.paused === true, held: t?.held === true,
    totalMs: finite(t?.totalMs), lastDay: text(t?.lastDay),
  };
}

function base_row(key, kind, title) {
  return {
    key, kind, title, ticketKey: null, lead: '', dot: null, project: null, time: null, live: false,
    when: null, soon: false, now: false, current: false, exact: false, done: false, held: false,
    action: null, label: '', startTitle: '', open: null, openLabel: '',
  };
}

function timed(ctx, runs, ms) {
  if (runs) return ctx.runningClock;
  return finite(ms) >= MINUTE ? format_short(ms) : null;
}

export function ticket_row(ctx, item, mode, when = null) {
  const { runs, paused } = timer_state(ctx, (e) => e.ticket && e.ticket.id === item.id);
  const row = base_row(`ticket:${item.id}`, 'ticket', item.name);
  const status = item.status;
  const color = is_hex_color(status?.color) ? status.color : null;
  row.ticketKey = mode === 'list' ? null : item.key;
  row.lead = text(status?.name) ?? 'Ticket';
  row.dot = color ? readable_text_color(color) : null;
  row.project = item.project;
  row.when = when;
  row.exact = mode === 'exact';
  row.time = timed(ctx, runs, item.totalMs);
  row.live = row.now = runs;
  row.current = runs || paused;
  row.done = DONE_ROLES.has(status?.role);
  row.held = item.paused && !runs && !paused;
  const finished = row.done && !runs;
  row.action = finished ? null : row_action(runs, paused, { taskId: item.id });
  const labels = button_labels(item.name, runs, paused, 'ticket');
  if (row.held && item.project) {
    const project = ctx.projects.find((p) => p?.name === item.project);
    row.label = project_paused_text(item.project, text(project?.lead), ctx.view.pauseNotice, item.held);
  } else {
    row.label = finished ? `${item.name} is done` : labels.label;
  }
  row.startTitle = finished ? 'Done' : labels.startTitle;
  row.open = item.url ? { kind: 'link', url: item.url } : null;
  row.openLabel = `Open ${item.name} in Kelpa`;
  return row;
}

export function meeting_row(ctx, meeting) {
  const title = text(meeting.title) ?? '';
  const start = parse_instant(meeting.startsAt) ?? 0;
  const end = parse_instant(meeting.endsAt) ?? 0;
  const wrapped = meeting.wrapped === true;
  const ended = wrapped || ctx.S >= end;
  const m = Math.ceil((start - ctx.S) / MINUTE);
  const { runs, paused } = timer_state(ctx, (e) => e.meeting && e.meeting.id === meeting.id);
  const row = base_row(`meeting:${meeting.id}`, 'meeting', title);
  row.when = ended ? 'Ended' : ctx.S >= start ? 'Now' : m <= 60 ? `in ${format_short(m * MINUTE)}` : null;
  row.soon = !ended;
  row.done = ended;
  row.lead = format_time_range(meeting.startsAt, meeting.endsAt);
  row.time = timed(ctx, runs, meeting.totalMs);
  row.live = row.now = runs;
  row.current = runs || paused;
  const closed = wrapped && !runs;
  row.action = closed ? null : row_action(runs, paused, { meetingId: meeting.id });
  const labels = button_labels(title, runs, paused, 'meeting');
  row.label = closed ? `${title} is wrapped up` : labels.label;
  row.startTitle = closed ? 'Wrapped up' : labels.startTitle;
  row.open = meeting_page(meeting.id);
  row.openLabel = `Open ${title} in Kelpa`;
  return row;
}

export function todo_time_choice(ctx, todo) {
  if (todo.kind !== 'todo' || !ctx.activities) return null;
  if (todo.personal === true) return { chosen: { kind: 'personal' }, ready: true };
  if (!todo.activity) return { chosen: null, ready: false };
  const kind = ctx.activities.find((a) => a?.id === todo.activity.id);
  return {
    chosen: { kind: 'activity', activityId: todo.activity.id, projectId: todo.project?.id ?? null },
    ready: Boolean(kind) && !(kind.rule === 'needed' && !todo.project),
  };
}

export function todo_row(ctx, todo, todoTimes) {
  const title = text(todo.title) ?? '';
  const choice = todo_time_choice(ctx, todo);
  if (choice) todoTimes.set(todo.id, choice);
  const done = todo.done === true;
  const needsPlace = Boolean(choice) && !choice.ready && !done;
  const { runs, paused } = timer_state(ctx, (e) => !e.ticket && e.todo && e.todo.id === todo.id);
  const row = base_row(`todo:${todo.id}`, 'todo', title);
  row.lead = 'To-do';
  row.done = done;
  const activityName = text(todo.activity?.name);
  const projectName = text(todo.project?.name);
  if (needsPlace && !todo.activity) row.project = 'Say where its time goes';
  else if (projectName) row.project = projectName;
  else if (todo.personal === true) row.project = 'Personal';
  else if (activityName) row.project = join_dot(activityName, projectName);
  row.time = timed(ctx, runs, todo.todayMs);
  row.live = row.now = runs;
  row.current = runs || paused;
  const finished = done && !runs;
  if (finished) row.action = null;
  else if (needsPlace && !runs && !paused) row.action = { kind: 'ask', todoId: todo.id };
  else row.action = row_action(runs, paused, { todoId: todo.id });
  const labels = button_labels(title, runs, paused, 'todo');
  if (finished) row.label = `${title} is done`;
  else if (needsPlace) row.label = `Time ${title}: say where its time goes first`;
  else row.label = labels.label;
  row.startTitle = finished ? 'Done' : labels.startTitle;
  row.open = TODAY_PAGE;
  row.openLabel = 'Open Today in Kelpa';
  return row;
}

export function activity_row(ctx, activity, project, todayMs) {
  const projectId = project?.id ?? null;
  const title = join_dot(text(activity?.name) ?? '', text(project?.name));
  const holds = (e) => e.activity && e.activity.id === activity?.id && !e.todo
    && (e.project?.id ?? null) === projectId;
  const { runs, paused } = timer_state(ctx, holds);
  const row = base_row(`activity:${activity?.id}|${projectId ?? ''}`, 'activity', title);
  const viewProject = projectId === null ? null : ctx.projects.find((p) => p?.id === projectId);
  row.held = Boolean(viewProject?.paused) && !runs && !paused;
  const labels = button_labels(title, runs, paused, 'activity');
  row.label = row.held
    ? project_paused_text(text(viewProject.name) ?? '', text(viewProject.lead), ctx.view.pauseNotice,
      viewProject.held === true)
    : labels.label;
  row.startTitle = labels.startTitle;
  row.lead = 'Activity';
  row.time = timed(ctx, runs, todayMs);
  row.live = row.now = runs;
  row.current = runs || paused;
  row.action = row_action(runs, paused, { activityId: activity?.id, projectId });
  row.open = text(ctx.view.links?.timesheet) ? { kind: 'link', url: ctx.view.links.timesheet } : null;
  row.openLabel = 'Open your timesheet in Kelpa';
  return row;
}

function personal_today(ctx) {
  return ctx.view.personal ? ctx.read(ctx.view.personal.today) : 0;
}

const holds_personal = (e) => e.personal === true && !e.activity && !e.todo;

export function personal_row(ctx) {
  const { runs, paused } = timer_state(ctx, holds_personal);
  const row = base_row('personal', 'personal', 'Personal time');
  row.lead = 'Only for you';
  row.time = timed(ctx, runs, personal_today(ctx));
  row.live = row.now = runs;
  row.current = runs || paused;
  row.action = row_action(runs, paused, { personal: true });
  row.label = runs ? 'Pause personal time' : paused ? 'Resume personal time' : 'Time personal time, only for you';
  row.startTitle = runs ? 'Pause' : paused ? 'Resume' : 'Start timer';
  return row;
}

function list_groups(ctx, todoTimes) {
  const today = [];
  const doneRows = [];
  const sort = (row) => (row.done && !row.current ? doneRows : today).push(row);
  for (const meeting of ctx.meetings) sort(meeting_row(ctx, meeting));
  for (const item of ctx.plan) {
    if (item?.kind === 'quest') sort(ticket_row(ctx, ticket_item_from_quest(ctx, item), 'list'));
    else sort(todo_row(ctx, item, todoTimes));
  }
  const notPlanned = ctx.weekTickets.filter((t) => !ctx.planIds.has(t?.id));
  if (ctx.day) {
    for (const t of notPlanned) if (t?.lastDay === ctx.day) sort(ticket_row(ctx, ticket_item_from_ticket(t), 'list'));
  }
  for (const recent of list(ctx.view.recentActivities)) {
    if (finite(recent?.todayMs) >= MINUTE) today.push(activity_row(ctx, recent.activity, recent.project, recent.todayMs));
  }
  const current = ctx.running ?? ctx.paused;
  if (current?.activity && !current.todo) {
    const row = activity_row(ctx, current.activity, current.project ?? null, 0);
    if (!today.some((r) => r.key === row.key)) today.push(row);
  }
  if (ctx.view.personal) {
    const { runs, paused } = timer_state(ctx, holds_personal);
    if (personal_today(ctx) >= MINUTE || runs || paused) today.push(personal_row(ctx));
  }
  const earlier = [];
  for (const t of notPlanned) {
    const last = text(t?.lastDay);
    if (!ctx.day || (last ?? ctx.day) < ctx.day) {
      earlier.push(ticket_row(ctx, ticket_item_from_ticket(t), 'list', last ? weekday_name(last) : null));
    }
  }
  const todayMs = ctx.read(ctx.view.today);
  const groups = [{ key: 'today', label: 'Today', tone: 'plain', sum: format_hm(todayMs), rows: today }];
  if (doneRows.length) {
    groups.push({ key: 'done', label: null, tone: 'plain', sum: `${doneRows.length} done today`, rows: doneRows });
  }
  if (earlier.length) {
    groups.push({ key: 'earlier', label: 'Earlier this week', tone: 'plain',
      sum: format_hm(Math.max(0, ctx.read(ctx.view.week) - todayMs)), rows: earlier });
  }
  const empty = today.length === 0 && earlier.length === 0
    ? `Nothing timed this week yet. Find a ${ctx.item} or a to-do above, or plan your day on Today in Kelpa.`
    : null;
  return { groups, empty };
}

function current_model(ctx) {
  const entry = ctx.running ?? ctx.paused;
  if (!entry) return { kind: 'idle', title: 'Not timing', sub: 'Press ▶ on anything below, or search above' };
  const running = entry === ctx.running;
  const on = entry_kind(entry);
  const ticket = entry.ticket ?? null;
  const todo = ticket ? null : entry.todo ?? null;
  const meeting = entry.meeting ? ctx.meetings.find((m) => m?.id === entry.meeting.id) ?? null : null;
  const projectName = text(entry.project?.name);
  const planId = ticket?.id ?? todo?.id;
  const planItem = planId === undefined ? null : ctx.plan.find((p) => p?.id === planId) ?? null;
  const weekTicket = ticket ? ctx.weekById.get(ticket.id) ?? null : null;
  const key = ticket ? text(ctx.running?.ticket?.key) ?? text(planItem?.key) ?? text(weekTicket?.key) : null;
  const activityName = text(entry.activity?.name);
  const label = text(entry.label);

  let title;
  if (on === 'meeting') title = text(entry.meeting.name) ?? '';
  else if (on === 'activity') title = text(todo?.name) ?? label ?? join_dot(activityName ?? '', projectName);
  else if (on === 'personal') title = text(todo?.name) ?? 'Personal time';
  else title = text(ticket?.name) ?? text(todo?.name) ?? projectName ?? 'Timer';

  let sub;
  if (!running) {
    sub = `Paused ${format_time_of_day(entry.pausedAt)}`;
  } else if (on === 'meeting') {
    sub = meeting ? format_time_range(meeting.startsAt, meeting.endsAt) : projectName ?? '';
  } else if (on === 'ticket') {
    sub = [key, projectName ?? text(weekTicket?.list)].filter(Boolean).join(' · ');
  } else if (on === 'activity') {
    sub = projectName ?? (todo || label ? activityName ?? '' : 'No project');
  } else if (on === 'personal') {
    sub = 'Only for you, kept off your timesheet';
  } else {
    sub = projectName ?? text(planItem?.activity?.name) ?? '';
  }

  let clock = null;
  if (running) {
    clock = ctx.runningClock;
  } else {
    let total = null;
    if (on === 'ticket') total = planItem?.totalMs ?? weekTicket?.totalMs ?? null;
    else if (on === 'meeting') total = meeting?.totalMs ?? null;
    else if (on === 'todo') total = planItem?.todayMs ?? null;
    else if (on === 'personal') total = personal_today(ctx);
    else {
      const recent = list(ctx.view.recentActivities).find((r) => r?.activity?.id === entry.activity?.id
        && (r?.project?.id ?? null) === (entry.project?.id ?? null));
      total = recent ? recent.todayMs : null;
    }
    clock = total === null || total === undefined ? null : format_clock(total);
  }

  let status = null;
  if (on === 'ticket' && ticket) {
    if (ctx.running?.ticket && ctx.running.ticket.id === ticket.id) {
      status = status_model(ticket.id, ctx.running.ticket.status, ctx.running.ticket.statuses);
    } else {
      status = status_model(ticket.id, planItem?.status ?? weekTicket?.status ?? null, null);
    }
  }

  const tag = { ticket: null, meeting: 'Meeting', todo: 'To-do', personal: 'Personal' }[on] ?? activityName;
  const timesheet = text(ctx.view.links?.timesheet);
  let open = null;
  let openLabel = '';
  if (on === 'ticket') {
    open = text(ticket?.url) ? { kind: 'link', url: ticket.url } : null;
    openLabel = `Open the ${ctx.item} in Kelpa`;
  } else if (on === 'meeting') {
    open = meeting_page(entry.meeting.id);
    openLabel = 'Open the meeting';
  } else if (on === 'todo') {
    open = TODAY_PAGE;
    openLabel = 'Open Today in Kelpa';
  } else {
    open = timesheet ? { kind: 'link', url: timesheet } : null;
    openLabel = 'Open your timesheet in Kelpa';
  }
  const subject = text(ticket?.name) ?? (on === 'personal' ? 'personal time' : title);
  const planTodo = todo ? ctx.plan.find((p) => p?.id === todo.id) : null;
  return {
    kind: running ? 'running' : 'paused', on, title, sub, clock,
    clockTitle: on === 'ticket' ? `Your total on this ${ctx.item}`
      : on === 'meeting' ? 'Your total on this meeting' : 'Your time on it today',
    status, tag, open, openLabel, stopLabel: `Stop ${subject}`, resumeLabel: `Resume ${subject}`,
    todo: running && todo && planTodo?.done !== true ? { id: todo.id, title: text(todo.name) ?? '' } : null,
  };
}

export function activity_chip(ctx, activity) {
  const rule = activity?.rule;
  const name = text(activity?.name) ?? '';
  return {
    key: `chip:${activity?.id}`, id: activity?.id, name, rule,
    now: Boolean(ctx.running?.activity && ctx.running.activity.id === activity?.id),
    start: rule === 'none' ? { activityId: activity?.id } : null,
    label: rule === 'none' ? `Time ${name}` : rule === 'needed' ? `Time ${name}: pick its project`
      : `Time ${name}: pick a project, or none`,
  };
}

export function build_panel_model(snapshot, localNow, searchText, searchReply) {
  if (!snapshot?.view || typeof snapshot.view !== 'object') return null;
  const ctx = context(snapshot, localNow, searchText, searchReply);
  const todoTimes = new Map();
  const view = ctx.view;
  const model = {
    current: current_model(ctx),
    week: build_week_model(view, ctx.read, ctx.S),
    groups: [], activities: [], hint: null, empty: null,
    picker: ctx.projects.map((p) => ({
      id: p?.id, name: text(p?.name) ?? '', paused: p?.paused === true,
      label: p?.paused === true
        ? project_paused_text(text(p?.name) ?? '', text(p?.lead), view.pauseNotice, p?.held === true)
        : `On ${text(p?.name) ?? ''}`,
    })),
    kinds: (ctx.activities ?? []).map((a) => ({ id: a?.id, name: text(a?.name) ?? '', rule: a?.rule })),
    todoTimes,
    face: view.game === true && view.hunter ? text(view.hunter.art) : null,
    item: ctx.item,
  };
  if (ctx.q) {
    Object.assign(model, build_search_groups(ctx, todoTimes));
  } else {
    Object.assign(model, list_groups(ctx, todoTimes));
  }
  return model;
}
