// The scrolling list: groups, rows, explanations and the pickers.
import { make_element, make_icon, set_style_property } from '../../shared/tokens.js';
import { icon_button } from './common.js';

const dot = () => make_element('span', { 'aria-hidden': 'true' }, '·');

function row_classes(row) {
  return ['row', row.current && 'current', row.exact && 'exact', row.done && 'done', row.held && 'held']
    .filter(Boolean).join(' ');
}

function app_link(ui) {
  const view = ui.snapshot.view;
  return view && typeof view === 'object' ? view.links?.app : ui.snapshot.server;
}

function Row(ui, row, model) {
  const st = ui.state;
  const sub = make_element(
    'span',
    { class: 'row-sub' },
    row.ticketKey && make_element('span', { class: 'row-key' }, row.ticketKey),
    row.ticketKey && dot(),
    row.kind === 'meeting' && make_icon('calendar'),
    row.kind === 'todo' && make_element('span', { class: 'todo-mark', 'aria-hidden': 'true' }),
    row.kind === 'ticket' && set_style_property(
      make_element('span', { class: row.dot ? 'dot colored' : 'dot', 'aria-hidden': 'true' }), '--dot', row.dot ?? ''),
    make_element('span', {}, row.lead),
    row.project && dot(),
    row.project && make_element('span', { class: 'row-project' }, row.project),
    row.time && dot(),
    row.time && (row.live
      ? ui.live(`row:${row.key}`, make_element('span', { class: 'row-time live' }, row.time))
      : make_element('span', { class: 'row-time' }, row.time)),
    row.when && dot(),
    row.when && make_element('span', { class: row.soon ? 'row-when soon' : 'row-when' }, row.when),
  );
  const go = make_element('button', {
    type: 'button', class: row.now ? 'go on' : 'go', 'aria-label': row.label,
    title: row.held ? row.label : row.startTitle, disabled: ui.guard.busy || !row.action,
    'aria-expanded': row.held ? (st.explainedKey === row.key ? 'true' : 'false') : undefined,
    onclick: () => ui.actions.run_row_action(row, model.todoTimes),
  }, make_icon(row.now ? 'pause' : row.held ? 'lock' : 'play'));
  const element = make_element(
    'div',
    { class: row_classes(row) },
    make_element('span', { class: 'row-text' },
      make_element('span', { class: 'row-title', title: row.title }, row.title), sub),
    go,
    row.open
      ? icon_button('open', row.openLabel, () => ui.actions.open_target(row.open), 'open')
      : make_element('span', { class: 'open-space', 'aria-hidden': 'true' }),
  );
  const todoId = row.action?.kind === 'ask' ? row.action.todoId
    : row.kind === 'todo' ? row.key.slice('todo:'.length) : null;
  if (todoId !== null && st.todoPlace && String(st.todoPlace.id) === String(todoId)) {
    return make_element('div', { class: 'picking' }, element,
      TodoPlacePicker(ui, row, st.todoPlace.id, model.todoTimes.get(st.todoPlace.id)?.chosen ?? null, model));
  }
  if (st.explainedKey === row.key) {
    return make_element('div', { class: 'explained' }, element,
      make_element('div', { class: 'explain', role: 'status' },
        make_element('p', {}, row.label),
        make_element('button', { type: 'button', class: 'secondary', onclick: () => ui.actions.open_link_url(app_link(ui)) },
          'Open Kelpa')));
  }
  return element;
}

function project_question(kind) {
  return kind.rule === 'needed' ? `Which project is this ${kind.name} on?` : `Is this ${kind.name} on a project?`;
}

// The project buttons of an activity: start(projectId) is called for a choice.
function project_picks(ui, model, kind, choose) {
  const busy = ui.guard.busy;
  return make_element(
    'div',
    { class: 'picks' },
    kind.rule === 'optional' && make_element('button', { type: 'button', class: 'secondary', disabled: busy,
      onclick: () => choose(null, kind.name) }, 'No project'),
    ...model.picker.map((p) => make_element('button', {
      type: 'button', class: p.paused ? 'secondary held' : 'secondary', title: p.label, disabled: busy,
      onclick: () => (p.paused ? ui.toasts.say({ tone: 'error', text: p.label }) : choose(p.id, `${kind.name} · ${p.name}`)),
    }, p.paused && make_icon('lock'), p.name)),
  );
}

function TodoPlacePicker(ui, row, todoId, chosen, model) {
  const st = ui.state;
  const busy = ui.guard.busy;
  const openKind = model.kinds.find((k) => st.todoPlace?.activityId !== null && k.id === st.todoPlace?.activityId) ?? null;
  const place = (timeFor) => ui.actions.place_todo_time(todoId, row.title, timeFor);
  return make_element(
    'div',
    { class: 'explain picker', role: 'group', 'aria-label': `Where the time on ${row.title} goes` },
    make_element('p', {}, "Where does this to-do's time go? Pick one, and it starts."),
    make_element('div', { class: 'chips' }, ...model.kinds.map((k) => {
      const isChosen = chosen?.kind === 'activity' && chosen.activityId === k.id;
      const isOpen = openKind?.id === k.id;
      return make_element('button', {
        type: 'button', class: ['activity', isChosen && 'on', isOpen && 'open'].filter(Boolean).join(' '),
        disabled: busy, 'aria-expanded': k.rule === 'none' ? undefined : isOpen ? 'true' : 'false',
        onclick: () => {
          if (k.rule === 'none') { place({ kind: 'activity', activityId: k.id, projectId: null }); return; }
          st.todoPlace = { ...st.todoPlace, activityId: isOpen ? null : k.id };
          ui.redraw();
        },
      }, k.name);
    })),
    openKind && make_element('p', {}, project_question(openKind)),
    openKind && project_picks(ui, model, openKind,
      (projectId) => place({ kind: 'activity', activityId: openKind.id, projectId })),
    make_element(
      'div',
      { class: 'picks' },
      make_element('button', { type: 'button', class: chosen?.kind === 'personal' ? 'secondary on' : 'secondary',
        disabled: busy, title: 'Only for your day: not paid, not billed, not on your timesheet',
        onclick: () => place({ kind: 'personal' }) }, 'Personal'),
      chosen && make_element('button', { type: 'button', class: 'ghost', disabled: busy, onclick: () => place(null) },
        "Don't track it"),
    ),
    make_element('p', { class: 'fine' }, "Unless it's personal, the to-do's name goes on your timesheet with its time."),
  );
}

function ActivityChips(ui, model) {
  const st = ui.state;
  const busy = ui.guard.busy;
  const openChip = model.activities.find((c) => c.key === st.explainedKey && c.start === null) ?? null;
  const out = [make_element('div', { class: 'chips' }, ...model.activities.map((c) => make_element('button', {
    type: 'button', class: ['activity', c.now && 'on', st.explainedKey === c.key && 'open'].filter(Boolean).join(' '),
    title: c.label, disabled: busy || c.now,
    'aria-expanded': c.start === null ? (st.explainedKey === c.key ? 'true' : 'false') : undefined,
    onclick: () => ui.actions.run_activity_chip(c),
  }, c.name)))];
  if (openChip) {
    out.push(make_element(
      'div',
      { class: 'explain picker', role: 'group', 'aria-label': `${openChip.name}: which project?` },
      make_element('p', {}, project_question(openChip)),
      project_picks(ui, model, openChip,
        (projectId) => ui.actions.start_timer({ activityId: openChip.id, projectId }, 'start')),
    ));
  }
  return out;
}

function Group(ui, group, model) {
  const st = ui.state;
  const out = [];
  if (group.label === null) {
    out.push(make_element('button', {
      type: 'button', class: st.doneOpen ? 'fold-done open' : 'fold-done', 'aria-expanded': st.doneOpen ? 'true' : 'false',
      onclick: () => { st.doneOpen = !st.doneOpen; ui.redraw(); },
    }, make_icon('check'), make_element('span', {}, group.sum), make_icon('down')));
    if (st.doneOpen) out.push(...group.rows.map((r) => Row(ui, r, model)));
    return out;
  }
  out.push(make_element(
    'div',
    { class: `group-head ${group.tone}` },
    make_element('h2', {}, group.label),
    make_element('span', { class: 'spacer' }),
    group.sum && ui.live(`sum:${group.key}`, make_element('span', { class: 'group-sum' }, group.sum)),
  ));
  out.push(...group.rows.map((r) => Row(ui, r, model)));
  if (group.key === 'activities') out.push(...ActivityChips(ui, model));
  return out;
}

export function List(ui, model) {
  return make_element(
    'div',
    { class: 'list' },
    ...model.groups.flatMap((g) => Group(ui, g, model)),
    model.empty && make_element('p', { class: 'empty' }, model.empty),
    model.hint && make_element('p', { class: 'hint' }, model.hint),
  );
}
