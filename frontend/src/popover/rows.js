// The rows of the panel's list and of the search groups, and the pieces of their texts.
import { finite, format_short, format_time_range, join_dot, parse_instant } from './format.js';
import { is_hex_color, readable_text_color, status_ink_color } from './colors.js';

export const list = (v) => (Array.isArray(v) ? v : []);
export const text = (v) => (typeof v === 'string' ? v : null);
export const DONE_ROLES = new Set(['done', 'shipping', 'live', 'closed']);
export const MINUTE = 60000;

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

export function entry_kind(entry) {
  if (entry.meeting) return 'meeting';
  if (entry.activity) return 'activity';
  if (entry.ticket) return 'ticket';
  if (entry.personal === true) return 'personal';
  if (entry.todo) return 'todo';
  return 'ticket';
}

export function button_labels(name, runs, paused, kind) {
  if (runs) return { label: `Pause ${name}`, startTitle: 'Pause' };
  if (paused) return { label: `Resume ${name}`, startTitle: 'Resume' };
  if (kind === 'meeting') return { label: `Time ${name}`, startTitle: 'Time this meeting' };
  return { label: `Start a timer on ${name}`, startTitle: 'Start timer' };
}

export function row_action(runs, paused, target) {
  if (runs) return { kind: 'pause' };
  if (paused) return { kind: 'resume' };
  return { kind: 'start', target };
}

export function status_model(ticketId, status, statuses) {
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

// runs / paused tests: the running entry holds the item, else the paused entry does.
export function timer_state(ctx, holds) {
  const runs = Boolean(ctx.running && holds(ctx.running));
  const paused = !runs && !ctx.running && Boolean(ctx.paused && holds(ctx.paused));
  return { runs, paused };
}

export function ticket_item_from_quest(ctx, quest) {
  const week = ctx.weekById.get(quest.id);
  return {
    id: quest.id,
    name: text(quest.title) ?? '',
    key: text(quest.key) ?? text(week?.key),
    url: text(quest.url),
    status: quest.status ?? null,
    project: text(quest.project?.name) ?? text(week?.project?.name),
    paused: week ? week.paused === true : false,
    held: week ? week.held === true : false,
    totalMs: finite(quest.totalMs),
    lastDay: ctx.day,
  };
}

export function ticket_item_from_ticket(t) {
  return {
    id: t?.id,
    name: text(t?.name) ?? '',
    key: text(t?.key),
    url: text(t?.url),
    status: t?.status ?? null,
    project: text(t?.project?.name) ?? text(t?.list),
    paused: t?.paused === true,
    held: t?.held === true,
    totalMs: finite(t?.totalMs),
    lastDay: text(t?.lastDay),
  };
}

function base_row(key, kind, title) {
  return {
    key,
    kind,
    title,
    ticketKey: null,
    lead: '',
    dot: null,
    project: null,
    time: null,
    live: false,
    when: null,
    soon: false,
    now: false,
    current: false,
    exact: false,
    done: false,
    held: false,
    action: null,
    label: '',
    startTitle: '',
    open: null,
    openLabel: '',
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
    row.label = project_paused_text(
      item.project,
      text(project?.lead),
      ctx.view.pauseNotice,
      item.held,
    );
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
  row.when = ended
    ? 'Ended'
    : ctx.S >= start
      ? 'Now'
      : m <= 60
        ? `in ${format_short(m * MINUTE)}`
        : null;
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
  const holds = (e) =>
    e.activity &&
    e.activity.id === activity?.id &&
    !e.todo &&
    (e.project?.id ?? null) === projectId;
  const { runs, paused } = timer_state(ctx, holds);
  const row = base_row(`activity:${activity?.id}|${projectId ?? ''}`, 'activity', title);
  const viewProject = projectId === null ? null : ctx.projects.find((p) => p?.id === projectId);
  row.held = Boolean(viewProject?.paused) && !runs && !paused;
  const labels = button_labels(title, runs, paused, 'activity');
  row.label = row.held
    ? project_paused_text(
        text(viewProject.name) ?? '',
        text(viewProject.lead),
        ctx.view.pauseNotice,
        viewProject.held === true,
      )
    : labels.label;
  row.startTitle = labels.startTitle;
  row.lead = 'Activity';
  row.time = timed(ctx, runs, todayMs);
  row.live = row.now = runs;
  row.current = runs || paused;
  row.action = row_action(runs, paused, { activityId: activity?.id, projectId });
  row.open = text(ctx.view.links?.timesheet)
    ? { kind: 'link', url: ctx.view.links.timesheet }
    : null;
  row.openLabel = 'Open your timesheet in Kelpa';
  return row;
}

export function personal_today(ctx) {
  return ctx.view.personal ? ctx.read(ctx.view.personal.today) : 0;
}

export const holds_personal = (e) => e.personal === true && !e.activity && !e.todo;

export function personal_row(ctx) {
  const { runs, paused } = timer_state(ctx, holds_personal);
  const row = base_row('personal', 'personal', 'Personal time');
  row.lead = 'Only for you';
  row.time = timed(ctx, runs, personal_today(ctx));
  row.live = row.now = runs;
  row.current = runs || paused;
  row.action = row_action(runs, paused, { personal: true });
  row.label = runs
    ? 'Pause personal time'
    : paused
      ? 'Resume personal time'
      : 'Time personal time, only for you';
  row.startTitle = runs ? 'Pause' : paused ? 'Resume' : 'Start timer';
  return row;
}

export function activity_chip(ctx, activity) {
  const rule = activity?.rule;
  const name = text(activity?.name) ?? '';
  return {
    key: `chip:${activity?.id}`,
    id: activity?.id,
    name,
    rule,
    now: Boolean(ctx.running?.activity && ctx.running.activity.id === activity?.id),
    start: rule === 'none' ? { activityId: activity?.id } : null,
    label:
      rule === 'none'
        ? `Time ${name}`
        : rule === 'needed'
          ? `Time ${name}: pick its project`
          : `Time ${name}: pick a project, or none`,
  };
}
