// The current timer with its status chip, and the week summary.
import { css_vars, html, icon, nothing, opt, text_of } from '../render.js';
import { FaceBadge, icon_button, ProgressBar } from './common.js';
import { menu_button_keydown, menu_focusout, menu_keydown } from '../menu_keys.js';

export function CurrentTimer(ui, model) {
  const c = model.current;
  if (c.kind === 'idle') {
    return html`<section class="current idle" aria-label="No timer running">${FaceBadge(model, 'idle')}<span
      class="current-text"><span class="current-title">${c.title}</span><span
      class="current-sub">${c.sub}</span></span></section>`;
  }
  const busy = ui.guard.busy;
  const a = ui.actions;
  // The subtitle has a line of its own: beside the chip and the buttons of the narrow card it
  // would lose its state word or its project.
  return html`<section class=${`current ${c.kind}`}
    aria-label=${c.kind === 'running' ? 'Running timer' : 'Paused timer'}>${FaceBadge(model, c.kind)}<span
    class="current-text"><span class="current-line"><span class="current-title"
    title=${c.title}>${c.title}</span>${
      c.clock
        ? html`<span class="current-clock" title=${opt(c.clockTitle)} ${text_of(c.clock, ui.live, 'clock')}></span>`
        : nothing
    }</span><span class="current-sub" title=${c.sub}>${c.sub}</span><span
    class="current-line current-controls">${c.status ? StatusChip(ui, c.status) : nothing}${
      c.tag
        ? html`<span class=${c.on === 'meeting' ? 'tag meeting' : 'tag'}>${
            c.on === 'meeting' ? icon('calendar') : nothing
          }${c.tag}</span>`
        : nothing
    }<span class="spacer"></span>${
      c.todo
        ? icon_button('check', `Tick off ${c.todo.title}`, () =>
            ui.act(() => ui.invoke('mark_done', { id: c.todo.id, done: true })),
          )
        : nothing
    }${
      c.kind === 'running'
        ? icon_button('pause', 'Pause', () => a.stop_timer(true), { disabled: busy })
        : html`<button type="button" class="resume" ?disabled=${busy} aria-label=${c.resumeLabel}
      @click=${() => a.start_timer({ resume: true }, 'resume')}>${icon('play')}Resume</button>`
    }${icon_button('stop', c.stopLabel, () => a.stop_timer(false), {
      classes: 'stop',
      disabled: busy,
    })}${
      c.open
        ? icon_button('open', c.openLabel, () => a.open_target(c.open), { classes: 'open' })
        : nothing
    }</span></span></section>`;
}

function colours(status) {
  const on = Boolean(status.text && status.fill && status.ink);
  return css_vars({
    '--status-text': on ? status.text : null,
    '--status-fill': on ? status.fill : null,
    '--status-ink': on ? status.ink : null,
  });
}

export function StatusChip(ui, status) {
  const cls = status.text ? 'status colored' : 'status';
  const st = ui.state;
  if (status.menu && status.menu.length > 0) {
    const toggle = () => {
      st.moveMenuOpen = !st.moveMenuOpen;
      st.moreOpen = false;
      ui.redraw();
    };
    const open = () => {
      if (!st.moveMenuOpen) toggle();
    };
    const close = () => {
      if (st.moveMenuOpen) toggle();
    };
    return html`<span class="menu-anchor status-anchor"><button type="button" class=${cls} ${colours(status)}
      ?disabled=${ui.guard.busy} aria-haspopup="menu" aria-expanded=${st.moveMenuOpen ? 'true' : 'false'}
      aria-label=${`Status: ${status.name}. Move it`}
      title=${opt(st.moveMenuOpen ? null : 'Move it') /* it would cover the open menu */}
      @click=${toggle} @keydown=${menu_button_keydown(open)}><span>${status.name}</span>${icon('down')}</button>${
        st.moveMenuOpen
          ? html`<div class="menu down start" role="menu" aria-label="Move to"
        @keydown=${menu_keydown} @focusout=${menu_focusout(close)}>${status.menu.map(
          (name) => html`<button
        type="button" role="menuitem" tabindex="-1" @click=${() => ui.actions.move_ticket_to(status.ticketId, name)}>${name}</button>`,
        )}</div>`
          : nothing
      }</span>`;
  }
  return html`<span class=${cls} ${colours(status)} title=${`Status: ${status.name}`}>${status.name}</span>`;
}

export function WeekSummary(ui, week) {
  const guided = week.guided !== null && week.guided !== undefined;
  const open = ui.state.weekOpen;
  const head = html`<span class="week-head"><span class="week-label">This week</span><span
    class=${week.tone === 'over' ? 'week-text over' : 'week-text'} ${text_of(week.text, ui.live, 'week')}></span>${
      guided ? html`<span class="week-guided">/ ${week.guided}</span>` : nothing
    }<span class="spacer"></span><span
    class=${`week-note ${week.tone}`} ${text_of(week.note, ui.live, 'week-note')}></span>${
      guided ? icon('down') : nothing
    }</span>`;
  if (!guided) return html`<div class="week" aria-label=${`This week: ${week.text}`}>${head}</div>`;
  const toggle = () => {
    ui.state.weekOpen = !ui.state.weekOpen;
    ui.redraw();
  };
  return html`<button type="button" class=${open ? 'week open' : 'week'} aria-expanded=${open ? 'true' : 'false'}
    aria-label=${`This week: ${week.text} of ${week.guided} guided. ${week.note}`}
    @click=${toggle}>${head}${ProgressBar(week.fill, week.pace, week.tone === 'over')}</button>${
      open
        ? html`<div class="week-projects">${week.projects.map(
            (p) => html`<div
      class="week-project"><span class="week-project-head"><span class="week-project-name" title=${p.name ?? ''}>${p.name ?? ''}</span><span
      class=${`week-note ${p.tone}`}>${p.note}</span><span class="spacer"></span><span
      class="week-project-text">${p.text}</span></span>${ProgressBar(p.fill, week.pace, p.tone === 'over')}</div>`,
          )}${week.footnote ? html`<p class="fine">${week.footnote}</p>` : nothing}</div>`
        : nothing
    }`;
}
