// The current timer with its status chip, and the week summary.
import { make_element, make_icon, set_style_property } from '../../shared/tokens.js';
import { FaceBadge, icon_button, ProgressBar } from './common.js';

export function CurrentTimer(ui, model) {
  const c = model.current;
  if (c.kind === 'idle') {
    return make_element(
      'section',
      { class: 'current idle', 'aria-label': 'No timer running' },
      FaceBadge(model, 'idle'),
      make_element('span', { class: 'current-text' },
        make_element('span', { class: 'current-title' }, c.title),
        make_element('span', { class: 'current-sub' }, c.sub)),
    );
  }
  const busy = ui.guard.busy;
  const a = ui.actions;
  return make_element(
    'section',
    { class: `current ${c.kind}`, 'aria-label': c.kind === 'running' ? 'Running timer' : 'Paused timer' },
    FaceBadge(model, c.kind),
    make_element(
      'span',
      { class: 'current-text' },
      make_element(
        'span',
        { class: 'current-line' },
        make_element('span', { class: 'current-title', title: c.title }, c.title),
        c.clock && ui.live('clock', make_element('span', { class: 'current-clock', title: c.clockTitle }, c.clock)),
      ),
      make_element(
        'span',
        { class: 'current-line' },
        c.status && StatusChip(ui, c.status),
        c.tag && make_element('span', { class: c.on === 'meeting' ? 'tag meeting' : 'tag' },
          c.on === 'meeting' && make_icon('calendar'), c.tag),
        make_element('span', { class: 'current-sub', title: c.sub }, c.sub),
        c.todo && icon_button('check', `Tick off ${c.todo.title}`,
          () => ui.act(() => ui.invoke('mark_done', { id: c.todo.id, done: true }))),
        c.kind === 'running' && icon_button('pause', 'Pause', () => a.stop_timer(true), '', { disabled: busy }),
        c.kind === 'paused' && make_element('button', {
          type: 'button', class: 'resume', disabled: busy, 'aria-label': c.resumeLabel,
          onclick: () => a.start_timer({ resume: true }, 'resume'),
        }, make_icon('play'), 'Resume'),
        icon_button('stop', c.stopLabel, () => a.stop_timer(false), 'stop', { disabled: busy }),
        c.open && icon_button('open', c.openLabel, () => a.open_target(c.open), 'open'),
      ),
    ),
  );
}

function colour(element, status) {
  if (status.text && status.fill && status.ink) {
    set_style_property(element, '--status-text', status.text);
    set_style_property(element, '--status-fill', status.fill);
    set_style_property(element, '--status-ink', status.ink);
  }
  return element;
}

export function StatusChip(ui, status) {
  const cls = status.text ? 'status colored' : 'status';
  const st = ui.state;
  if (status.menu && status.menu.length > 0) {
    return make_element(
      'span',
      { class: 'menu-anchor status-anchor' },
      colour(make_element('button', {
        type: 'button', class: cls, disabled: ui.guard.busy, 'aria-haspopup': 'menu',
        'aria-expanded': st.moveMenuOpen ? 'true' : 'false', 'aria-label': `Status: ${status.name}. Move it`,
        title: 'Move it',
        onclick: () => { st.moveMenuOpen = !st.moveMenuOpen; st.moreOpen = false; ui.redraw(); },
      }, make_element('span', {}, status.name), make_icon('down')), status),
      st.moveMenuOpen && make_element(
        'div',
        { class: 'menu down start', role: 'menu', 'aria-label': 'Move to' },
        ...status.menu.map((name) => make_element('button', {
          type: 'button', role: 'menuitem', onclick: () => ui.actions.move_ticket_to(status.ticketId, name),
        }, name)),
      ),
    );
  }
  return colour(make_element('span', { class: cls, title: `Status: ${status.name}` }, status.name), status);
}

export function WeekSummary(ui, week) {
  const guided = week.guided !== null && week.guided !== undefined;
  const open = ui.state.weekOpen;
  const head = make_element(
    'span',
    { class: 'week-head' },
    make_element('span', { class: 'week-label' }, 'This week'),
    ui.live('week', make_element('span', { class: week.tone === 'over' ? 'week-text over' : 'week-text' }, week.text)),
    guided && make_element('span', { class: 'week-guided' }, `/ ${week.guided}`),
    make_element('span', { class: 'spacer' }),
    ui.live('week-note', make_element('span', { class: `week-note ${week.tone}` }, week.note)),
    guided && make_icon('down'),
  );
  if (!guided) return [make_element('div', { class: 'week', 'aria-label': `This week: ${week.text}` }, head)];
  const out = [make_element('button', {
    type: 'button', class: open ? 'week open' : 'week', 'aria-expanded': open ? 'true' : 'false',
    'aria-label': `This week: ${week.text} of ${week.guided} guided. ${week.note}`,
    onclick: () => { ui.state.weekOpen = !ui.state.weekOpen; ui.redraw(); },
  }, head, ProgressBar(week.fill, week.pace, week.tone === 'over'))];
  if (open) {
    out.push(make_element(
      'div',
      { class: 'week-projects' },
      ...week.projects.map((p) => make_element(
        'div',
        { class: 'week-project' },
        make_element('span', { class: 'week-project-head' },
          make_element('span', { class: 'week-project-name' }, p.name ?? ''),
          make_element('span', { class: `week-note ${p.tone}` }, p.note),
          make_element('span', { class: 'spacer' }),
          make_element('span', { class: 'week-project-text' }, p.text)),
        ProgressBar(p.fill, week.pace, p.tone === 'over'),
      )),
      week.footnote && make_element('p', { class: 'fine' }, week.footnote),
    ));
  }
  return out;
}
