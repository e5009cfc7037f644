// The scrolling list: groups, rows, explanations and the pickers. Rows are keyed by their
// item, so a row keeps its element (and its focus and hover) while the list around it changes.
import { css_vars, html, icon, nothing, opt, repeat, text_of } from '../render.js';
import { icon_button } from './common.js';

const dot = html`<span aria-hidden="true">·</span>`;

function row_classes(row) {
  return [
    'row',
    row.current && 'current',
    row.exact && 'exact',
    row.done && 'done',
    row.held && 'held',
  ]
    .filter(Boolean)
    .join(' ');
}

function app_link(ui) {
  const view = ui.snapshot.view;
  return view && typeof view === 'object' ? view.links?.app : ui.snapshot.server;
}

function RowLine(ui, row, model) {
  const st = ui.state;
  const sub = html`<span class="row-sub">${
    row.ticketKey ? html`<span class="row-key">${row.ticketKey}</span>${dot}` : nothing
  }${row.kind === 'meeting' ? icon('calendar') : nothing}${
    row.kind === 'todo' ? html`<span class="todo-mark" aria-hidden="true"></span>` : nothing
  }${
    row.kind === 'ticket'
      ? html`<span class=${row.dot ? 'dot colored' : 'dot'} aria-hidden="true" ${css_vars({ '--dot': row.dot })}></span>`
      : nothing
  }<span>${row.lead}</span>${
    row.project ? html`${dot}<span class="row-project">${row.project}</span>` : nothing
  }${
    row.time
      ? html`${dot}<span class=${row.live ? 'row-time live' : 'row-time'}
      ${text_of(row.time, row.live ? ui.live : null, `row:${row.key}`)}></span>`
      : nothing
  }${
    row.when
      ? html`${dot}<span class=${row.soon ? 'row-when soon' : 'row-when'}>${row.when}</span>`
      : nothing
  }</span>`;
  return html`<div class=${row_classes(row)} data-key=${row.key}><span class="row-text"><span class="row-title"
    title=${row.title}>${row.title}</span>${sub}</span><button type="button" class=${row.now ? 'go on' : 'go'}
    aria-label=${row.label} title=${row.held ? row.label : row.startTitle} ?disabled=${ui.guard.busy || !row.action}
    aria-expanded=${opt(row.held ? (st.explainedKey === row.key ? 'true' : 'false') : null)}
    @click=${() => ui.actions.run_row_action(row, model.todoTimes)}>${icon(row.now ? 'pause' : row.held ? 'lock' : 'play')}</button>${
      row.open
        ? icon_button('open', row.openLabel, () => ui.actions.open_target(row.open), {
            classes: 'open',
          })
        : html`<span class="open-space" aria-hidden="true"></span>`
    }</div>`;
}

// A row and what it opened, in one template, so the row's own element (and its focus) stays
// when an explanation or a picker opens below it.
function Row(ui, entry, model) {
  const { row } = entry;
  const st = ui.state;
  const line = RowLine(ui, row, model);
  const todoId =
    row.action?.kind === 'ask'
      ? row.action.todoId
      : row.kind === 'todo'
        ? row.key.slice('todo:'.length)
        : null;
  let cls = 'item';
  let below = nothing;
  if (todoId !== null && st.todoPlace && String(st.todoPlace.id) === String(todoId)) {
    cls = 'item picking';
    below = TodoPlacePicker(
      ui,
      row,
      st.todoPlace.id,
      model.todoTimes.get(st.todoPlace.id)?.chosen ?? null,
      model,
    );
  } else if (st.explainedKey === row.key) {
    cls = 'item explained';
    below = html`<div class="explain" role="status"><p>${row.label}</p><button
      type="button" class="secondary" @click=${() => ui.actions.open_link_url(app_link(ui))}>Open Kelpa</button></div>`;
  }
  return html`<div class=${cls} data-entry=${entry.key} role="listitem" aria-posinset=${entry.place}
    aria-setsize=${entry.size}>${line}${below}</div>`;
}

function project_question(kind) {
  return kind.rule === 'needed'
    ? `Which project is this ${kind.name} on?`
    : `Is this ${kind.name} on a project?`;
}

// The project buttons of an activity: choose(projectId) is called for a choice.
function project_picks(ui, model, kind, choose) {
  const busy = ui.guard.busy;
  return html`<div class="picks">${
    kind.rule === 'optional'
      ? html`<button type="button" class="secondary" ?disabled=${busy}
      @click=${() => choose(null, kind.name)}>No project</button>`
      : nothing
  }${model.picker.map(
    (p) => html`<button type="button" class=${p.paused ? 'secondary held' : 'secondary'}
      title=${p.label} ?disabled=${busy}
      @click=${() => (p.paused ? ui.toasts.say({ tone: 'error', text: p.label }) : choose(p.id, `${kind.name} · ${p.name}`))}>${
        p.paused ? icon('lock') : nothing
      }${p.name}</button>`,
  )}</div>`;
}

function TodoPlacePicker(ui, row, todoId, chosen, model) {
  const st = ui.state;
  const busy = ui.guard.busy;
  const openKind =
    model.kinds.find(
      (k) => st.todoPlace?.activityId !== null && k.id === st.todoPlace?.activityId,
    ) ?? null;
  const place = (timeFor) => ui.actions.place_todo_time(todoId, row.title, timeFor);
  const chip = (k) => {
    const isChosen = chosen?.kind === 'activity' && chosen.activityId === k.id;
    const isOpen = openKind?.id === k.id;
    const pick = () => {
      if (k.rule === 'none') {
        place({ kind: 'activity', activityId: k.id, projectId: null });
        return;
      }
      st.todoPlace = { ...st.todoPlace, activityId: isOpen ? null : k.id };
      ui.redraw();
    };
    return html`<button type="button" class=${['activity', isChosen && 'on', isOpen && 'open'].filter(Boolean).join(' ')}
      ?disabled=${busy} aria-expanded=${opt(k.rule === 'none' ? null : isOpen ? 'true' : 'false')}
      @click=${pick}>${k.name}</button>`;
  };
  return html`<div class="explain picker" role="group" aria-label=${`Where the time on ${row.title} goes`}><p>${"Where does this to-do's time go? Pick one, and it starts."}</p><div class="chips">${model.kinds.map(chip)}</div>${
    openKind
      ? html`<p>${project_question(openKind)}</p>${project_picks(ui, model, openKind, (projectId) =>
          place({ kind: 'activity', activityId: openKind.id, projectId }),
        )}`
      : nothing
  }<div
    class="picks"><button type="button" class=${chosen?.kind === 'personal' ? 'secondary on' : 'secondary'}
    ?disabled=${busy} title="Only for your day: not paid, not billed, not on your timesheet"
    @click=${() => place({ kind: 'personal' })}>Personal</button>${
      chosen
        ? html`<button type="button" class="ghost" ?disabled=${busy} @click=${() => place(null)}>Don't track it</button>`
        : nothing
    }</div><p class="fine">${"Unless it's personal, the to-do's name goes on your timesheet with its time."}</p></div>`;
}

function ActivityChips(ui, model) {
  const st = ui.state;
  const busy = ui.guard.busy;
  const openChip =
    model.activities.find((c) => c.key === st.explainedKey && c.start === null) ?? null;
  const chips = html`<div class="chips">${repeat(
    model.activities,
    (c) => c.key,
    (c) => html`<button type="button"
    class=${['activity', c.now && 'on', st.explainedKey === c.key && 'open'].filter(Boolean).join(' ')}
    title=${c.label} ?disabled=${busy || c.now}
    aria-expanded=${opt(c.start === null ? (st.explainedKey === c.key ? 'true' : 'false') : null)}
    @click=${() => ui.actions.run_activity_chip(c)}>${c.name}</button>`,
  )}</div>`;
  if (!openChip) return chips;
  return html`${chips}<div class="explain picker" role="group" aria-label=${`${openChip.name}: which project?`}><p>${project_question(
    openChip,
  )}</p>${project_picks(ui, model, openChip, (projectId) =>
    ui.actions.start_timer({ activityId: openChip.id, projectId }, 'start'),
  )}</div>`;
}

// The list as one keyed sequence of entries (group heads, rows, the activity chips), so a row
// keeps its element when it moves to another group. An item seen twice gets a count, since the
// keys must be unique. Each row knows its place among the rows and how many there are: only
// the rows near the view are drawn, so assistive technology hears both from the row itself.
export function list_entries(model, doneOpen) {
  const entries = [];
  const placed = [];
  const seen = new Map();
  for (const group of model.groups) {
    if (group.label === null) entries.push({ key: `fold:${group.key}`, kind: 'fold', group });
    else entries.push({ key: `head:${group.key}`, kind: 'head', group });
    const rows = group.label === null && !doneOpen ? [] : group.rows;
    for (const row of rows) {
      const n = seen.get(row.key) ?? 0;
      seen.set(row.key, n + 1);
      const entry = { key: n === 0 ? `row:${row.key}` : `row:${row.key}#${n}`, kind: 'row', row };
      placed.push(entry);
      entries.push(entry);
    }
    if (group.key === 'activities') entries.push({ key: 'chips', kind: 'chips', group });
  }
  placed.forEach((entry, i) => Object.assign(entry, { place: i + 1, size: placed.length }));
  return entries;
}

function Entry(ui, entry, model) {
  const st = ui.state;
  const group = entry.group;
  if (entry.kind === 'row') return Row(ui, entry, model);
  if (entry.kind === 'chips')
    return html`<div class="chips-entry" data-entry=${entry.key}>${ActivityChips(ui, model)}</div>`;
  if (entry.kind === 'fold') {
    const fold = () => {
      st.doneOpen = !st.doneOpen;
      ui.redraw();
    };
    return html`<button type="button" class=${st.doneOpen ? 'fold-done open' : 'fold-done'} data-entry=${entry.key}
      aria-expanded=${st.doneOpen ? 'true' : 'false'} @click=${fold}>${icon('check')}<span>${group.sum}</span>${icon(
        'down',
      )}</button>`;
  }
  return html`<div class=${`group-head ${group.tone}`} data-entry=${entry.key}><h2>${group.label}</h2><span class="spacer"></span>${
    group.sum
      ? html`<span class="group-sum" ${text_of(group.sum, ui.live, `sum:${group.key}`)}></span>`
      : nothing
  }</div>`;
}

// What the window leaves out, at its height.
const Gap = (entry) =>
  html`<div class="gap" aria-hidden="true" ${css_vars({ '--gap': `${entry.gap}px` })}></div>`;

export function List(ui, model) {
  const entries = ui.list_window.pick(list_entries(model, ui.state.doneOpen), ui.keep);
  return html`<div class="list" role="list" @scroll=${ui.on_list_scroll}>${repeat(
    entries,
    (e) => e.key,
    (e) => (e.kind === 'gap' ? Gap(e) : Entry(ui, e, model)),
  )}${
    model.empty ? html`<p class="empty">${model.empty}</p>` : nothing
  }${model.hint ? html`<p class="hint">${model.hint}</p>` : nothing}</div>`;
}
