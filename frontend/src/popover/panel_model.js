// The view model of the timer panel and the mini bar, rebuilt from the snapshot on every draw.
import { clock_parts, clock_parts_value, server_clock } from './clock.js';
import {
  finite,
  format_clock,
  format_hm,
  format_time_of_day,
  format_time_range,
  join_dot,
  weekday_name,
} from './format.js';
import {
  build_week_model,
  NO_GUIDANCE_NOTE,
  week_guidance_parts,
  week_note,
  week_pace_of,
  week_state,
} from './week.js';
import { find_query } from './quick_input.js';
import { build_search_groups } from './search_groups.js';
import {
  activity_row,
  entry_kind,
  holds_personal,
  list,
  meeting_page,
  meeting_row,
  MINUTE,
  personal_row,
  personal_today,
  project_paused_text,
  status_model,
  text,
  ticket_item_from_quest,
  ticket_item_from_ticket,
  ticket_row,
  timer_state,
  todo_row,
  TODAY_PAGE,
} from './rows.js';

export { meeting_page, project_paused_text, TODAY_PAGE } from './rows.js';

const is_entry = (v) => v !== null && typeof v === 'object';

const running_clock = (running, read) =>
  running ? format_clock(read(running.itemClock ?? running.clock)) : null;

// One build: everything the rows need from the snapshot at one local moment.
function context(snapshot, localNow, searchText, searchReply) {
  const view = snapshot.view;
  const clock = server_clock(view, snapshot.receivedAt);
  const read = (c) => clock.read(c, localNow);
  const S = clock.serverNow(localNow);
  const item = view.game === true ? 'quest' : 'ticket';
  const q = find_query(searchText);
  const running = view.running ?? null;
  const paused = running ? null : (view.paused ?? null);
  const runningClock = running_clock(running, read);
  const weekTickets = list(view.weekTickets);
  // A null entry would throw in the row builders: skipped, like the other lists' odd entries.
  const plan = list(view.plan).filter(is_entry);
  return {
    snapshot,
    view,
    read,
    S,
    item,
    q,
    reply: searchReply && searchReply.query === q ? searchReply : null,
    running,
    paused,
    runningClock,
    plan,
    meetings: list(view.meetings).filter(is_entry),
    weekTickets,
    weekById: new Map(weekTickets.map((t) => [t?.id, t])),
    planIds: new Set(plan.map((p) => p?.id)),
    day: text(view.day),
    projects: list(view.projects),
    activities: Array.isArray(view.activities) ? view.activities : null,
  };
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
    for (const t of notPlanned)
      if (t?.lastDay === ctx.day) sort(ticket_row(ctx, ticket_item_from_ticket(t), 'list'));
  }
  for (const recent of list(ctx.view.recentActivities)) {
    if (finite(recent?.todayMs) >= MINUTE)
      today.push(activity_row(ctx, recent.activity, recent.project, recent.todayMs));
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
      earlier.push(
        ticket_row(ctx, ticket_item_from_ticket(t), 'list', last ? weekday_name(last) : null),
      );
    }
  }
  const sums = day_sums(ctx.view, ctx.read);
  const groups = [{ key: 'today', label: 'Today', tone: 'plain', sum: sums.today, rows: today }];
  if (doneRows.length) {
    groups.push({
      key: 'done',
      label: null,
      tone: 'plain',
      sum: `${doneRows.length} done today`,
      rows: doneRows,
    });
  }
  if (earlier.length) {
    groups.push({
      key: 'earlier',
      label: 'Earlier this week',
      tone: 'plain',
      sum: sums.earlier,
      rows: earlier,
    });
  }
  const empty =
    today.length === 0 && earlier.length === 0
      ? `Nothing timed this week yet. Find a ${ctx.item} or a to-do above, or plan your day on Today in Kelpa.`
      : null;
  return { groups, empty };
}

function current_model(ctx) {
  const entry = ctx.running ?? ctx.paused;
  if (!entry)
    return { kind: 'idle', title: 'Not timing', sub: 'Press ▶ on anything below, or search above' };
  const running = entry === ctx.running;
  const on = entry_kind(entry);
  const ticket = entry.ticket ?? null;
  const todo = ticket ? null : (entry.todo ?? null);
  const meeting = entry.meeting
    ? (ctx.meetings.find((m) => m?.id === entry.meeting.id) ?? null)
    : null;
  const projectName = text(entry.project?.name);
  const planId = ticket?.id ?? todo?.id;
  const planItem = planId === undefined ? null : (ctx.plan.find((p) => p?.id === planId) ?? null);
  const weekTicket = ticket ? (ctx.weekById.get(ticket.id) ?? null) : null;
  const key = ticket
    ? (text(ctx.running?.ticket?.key) ?? text(planItem?.key) ?? text(weekTicket?.key))
    : null;
  const activityName = text(entry.activity?.name);
  const label = text(entry.label);

  let title;
  if (on === 'meeting') title = text(entry.meeting.name) ?? '';
  else if (on === 'activity')
    title = text(todo?.name) ?? label ?? join_dot(activityName ?? '', projectName);
  else if (on === 'personal') title = text(todo?.name) ?? 'Personal time';
  else title = text(ticket?.name) ?? text(todo?.name) ?? projectName ?? 'Timer';

  let sub;
  if (!running) {
    sub = `Paused ${format_time_of_day(entry.pausedAt)}`;
  } else if (on === 'meeting') {
    sub = meeting ? format_time_range(meeting.startsAt, meeting.endsAt) : (projectName ?? '');
  } else if (on === 'ticket') {
    sub = [key, projectName ?? text(weekTicket?.list)].filter(Boolean).join(' · ');
  } else if (on === 'activity') {
    sub = projectName ?? (todo || label ? (activityName ?? '') : 'No project');
  } else if (on === 'personal') {
    sub = 'Only for you, kept off your timesheet';
  } else {
    sub = projectName ?? text(planItem?.activity?.name) ?? '';
  }

  let clock;
  if (running) {
    clock = ctx.runningClock;
  } else {
    let total;
    if (on === 'ticket') total = planItem?.totalMs ?? weekTicket?.totalMs ?? null;
    else if (on === 'meeting') total = meeting?.totalMs ?? null;
    else if (on === 'todo') total = planItem?.todayMs ?? null;
    else if (on === 'personal') total = personal_today(ctx);
    else {
      const recent = list(ctx.view.recentActivities).find(
        (r) =>
          r?.activity?.id === entry.activity?.id &&
          (r?.project?.id ?? null) === (entry.project?.id ?? null),
      );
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

  const tag =
    { ticket: null, meeting: 'Meeting', todo: 'To-do', personal: 'Personal' }[on] ?? activityName;
  const timesheet = text(ctx.view.links?.timesheet);
  let open;
  let openLabel;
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
    kind: running ? 'running' : 'paused',
    on,
    title,
    sub,
    clock,
    clockTitle:
      on === 'ticket'
        ? `Your total on this ${ctx.item}`
        : on === 'meeting'
          ? 'Your total on this meeting'
          : 'Your time on it today',
    status,
    tag,
    open,
    openLabel,
    stopLabel: `Stop ${subject}`,
    resumeLabel: `Resume ${subject}`,
    todo:
      running && todo && planTodo?.done !== true
        ? { id: todo.id, title: text(todo.name) ?? '' }
        : null,
  };
}

// The sums of the groups that move with the clock.
function day_sums(view, read) {
  const todayMs = read(view.today);
  return {
    today: format_hm(todayMs),
    earlier: format_hm(Math.max(0, read(view.week) - todayMs)),
  };
}

// A text that is a function of whole units of a duration: formatted anew only when that
// whole number moves, so a tick within the same second or minute reuses the last text.
function by_whole(format, unit) {
  let whole = NaN;
  let value = null;
  return (ms) => {
    const w = Math.floor(finite(ms) / unit);
    if (w !== whole) {
      whole = w;
      value = format(ms);
    }
    return value;
  };
}

// What of a snapshot the live texts read: its clocks as numbers and its guidance's fixed sums.
function live_parts(snapshot) {
  const view = snapshot?.view;
  if (!view || typeof view !== 'object') return null;
  const clock = server_clock(view, snapshot.receivedAt);
  const running = view.running ?? null;
  return {
    asOf: clock.asOf,
    offset: clock.offset,
    running: running ? clock_parts(running.itemClock ?? running.clock) : null,
    today: clock_parts(view.today),
    week: clock_parts(view.week),
    guidance: week_guidance_parts(view),
  };
}

// The texts that move with the clock, as the panel model has them, for a tick every second:
// what only the snapshot decides is read once per snapshot, and each text is formatted only
// when the figure it shows moves. The arithmetic is the panel model's own, so both give the
// same texts at every moment.
export function make_live_reader() {
  let snapshot;
  let parts = null;
  const running = by_whole(format_clock, 1000);
  const week = by_whole(format_hm, MINUTE);
  const today = by_whole(format_hm, MINUTE);
  const earlier = by_whole(format_hm, MINUTE);
  let noteState = null;
  let noteWhole = NaN;
  let note = null;
  const week_note_of = (s) => {
    const whole = Math.floor(finite(s.ms) / MINUTE);
    if (s.state !== noteState || whole !== noteWhole) {
      noteState = s.state;
      noteWhole = whole;
      note = week_note(s, true);
    }
    return note;
  };
  const texts = { running: null, week: null, weekNote: null, sums: { today: null, earlier: null } };
  return (s, localNow) => {
    if (s !== snapshot) {
      snapshot = s;
      parts = live_parts(s);
    }
    if (!parts) return null;
    const { asOf, guidance } = parts;
    const S = finite(localNow) - parts.offset;
    texts.running = parts.running ? running(clock_parts_value(parts.running, asOf, S)) : null;
    if (guidance) {
      let total = 0;
      for (let i = 0; i < guidance.tracked.length; i++)
        total += clock_parts_value(guidance.tracked[i], asOf, S);
      texts.week = week(total);
      texts.weekNote = week_note_of(
        week_state(total, guidance.guided, week_pace_of(guidance.spans, S)),
      );
    } else {
      texts.week = week(clock_parts_value(parts.week, asOf, S));
      texts.weekNote = NO_GUIDANCE_NOTE;
    }
    const todayMs = clock_parts_value(parts.today, asOf, S);
    texts.sums.today = today(todayMs);
    texts.sums.earlier = earlier(Math.max(0, clock_parts_value(parts.week, asOf, S) - todayMs));
    return texts;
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
    groups: [],
    activities: [],
    hint: null,
    empty: null,
    picker: ctx.projects.map((p) => ({
      id: p?.id,
      name: text(p?.name) ?? '',
      paused: p?.paused === true,
      label:
        p?.paused === true
          ? project_paused_text(
              text(p?.name) ?? '',
              text(p?.lead),
              view.pauseNotice,
              p?.held === true,
            )
          : `On ${text(p?.name) ?? ''}`,
    })),
    kinds: (ctx.activities ?? []).map((a) => ({
      id: a?.id,
      name: text(a?.name) ?? '',
      rule: a?.rule,
    })),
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
