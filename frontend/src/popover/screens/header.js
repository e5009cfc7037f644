// The panel header with its search box and More menu, the banners and the toast.
import { format_accelerator, shortcut_in_effect } from '../accelerator.js';
import { html, icon, nothing, opt } from '../render.js';
import { icon_button, ShortcutKeys } from './common.js';
import { menu_button_keydown, menu_focusout, menu_keydown } from '../menu_keys.js';

export function PanelHeader(ui, model) {
  const s = ui.snapshot;
  const st = ui.state;
  const toggle_more = () => {
    st.moreOpen = !st.moreOpen;
    st.moveMenuOpen = false;
    ui.redraw();
  };
  const open_more = () => {
    if (!st.moreOpen) toggle_more();
  };
  return html`<header class="top" data-drag-region><span class="grip" aria-hidden="true"
    data-drag-region>${icon('grip')}</span>${
      model
        ? SearchBox(ui, model)
        : html`<span class="top-title" data-drag-region>Kelpa Timer</span>`
    }${icon_button(
      'pin',
      'Keep on top of other windows',
      () => ui.act(() => ui.invoke('set_pinned', { on: !s.pinned })),
      {
        classes: s.pinned ? 'pin on' : 'pin',
        pressed: s.pinned ? 'true' : 'false',
        title: s.pinned
          ? 'Pinned: stays on top · click to unpin'
          : 'Pin: keep it on top of other windows',
      },
    )}${icon_button('fold', 'Fold into the mini bar', () => ui.actions.set_mini_mode(true), {
      title: 'Mini bar',
    })}<span
    class="menu-anchor">${icon_button('more', 'More', toggle_more, {
      classes: 'more',
      haspopup: 'menu',
      expanded: st.moreOpen ? 'true' : 'false',
      keydown: menu_button_keydown(open_more),
      // No tooltip while the menu is open: it would cover the menu's first line.
      title: st.moreOpen ? null : 'Timesheet, settings, sign out, quit',
    })}${st.moreOpen ? MoreMenu(ui) : nothing}</span></header>`;
}

export function SearchBox(ui, model) {
  const input = ui.searchInput;
  const Item = model.item === 'quest' ? 'Quest' : 'Ticket';
  const placeholder = `${Item}, to-do, key or link`;
  const label = `Find a ${model.item} or to-do, or paste a link or key. /todo adds a to-do, /note saves a note.`;
  if (input.getAttribute('placeholder') !== placeholder)
    input.setAttribute('placeholder', placeholder);
  if (input.getAttribute('aria-label') !== label) input.setAttribute('aria-label', label);
  const text = ui.state.searchText;
  const clear = (event) => {
    event.preventDefault();
    ui.actions.clear_search();
    ui.redraw();
    input.focus();
  };
  // The input is the page's one search element: put in once, then left where it is.
  return html`<label class=${text.trim() !== '' ? 'search-box asked' : 'search-box'}>${icon('search')}${input}${
    text !== ''
      ? html`<button type="button" class="clear" aria-label="Clear the search" @click=${clear}>${icon('clear')}</button>`
      : nothing
  }</label>`;
}

function menu_item(text, onclick, extra = {}) {
  return html`<button type="button" role=${extra.role ?? 'menuitem'} tabindex="-1" aria-checked=${opt(extra.checked)}
    title=${opt(extra.title)} @click=${onclick}>${text}</button>`;
}

export function MoreMenu(ui) {
  const s = ui.snapshot;
  const view = s.view && typeof s.view === 'object' ? s.view : null;
  const a = ui.actions;
  const check = (on, text) => (on ? `✓ ${text}` : text);
  const shortcut = shortcut_in_effect(s.shortcut);
  const close = () => {
    if (!ui.state.moreOpen) return;
    ui.state.moreOpen = false;
    ui.redraw();
  };
  return html`<div class="menu down" role="menu" aria-label="More" @keydown=${menu_keydown}
    @focusout=${menu_focusout(close)}>${
      view
        ? html`<p class="menu-who">${`${view.member?.name ?? ''} · ${view.member?.workspace ?? ''}`}</p>${menu_item(
            'Timesheet',
            () => a.open_link_url(view.links?.timesheet),
          )}`
        : nothing
    }${menu_item('Open Kelpa', () => a.open_link_url(view ? view.links?.app : s.server))}<hr>${menu_item(
      check(s.autostart, 'Open at login'),
      () => ui.act(() => ui.invoke('set_autostart', { on: !s.autostart })),
      { role: 'menuitemcheckbox', checked: s.autostart ? 'true' : 'false' },
    )}${menu_item(
      check(s.notifications, 'Notifications'),
      () => ui.act(() => ui.invoke('set_notifications', { on: !s.notifications })),
      {
        role: 'menuitemcheckbox',
        checked: s.notifications ? 'true' : 'false',
        title:
          "Your reminders to start your timer, submit your week and join your next meeting, as your computer's notifications",
      },
    )}${
      s.phase === 'ready'
        ? html`<button type="button" role="menuitem" tabindex="-1" class="with-keys"
        title="The keys that open the quick bar from any app"
        aria-label=${`Quick bar shortcut… ${shortcut ? format_accelerator(shortcut) : 'none'}`}
        @click=${() => a.set_shortcut_capture(true)}>Quick bar shortcut…${ShortcutKeys(shortcut)}</button>`
        : nothing
    }${menu_item('Licences', () => ui.act(() => ui.invoke('open_notices', {})))}<hr>${
      s.phase !== 'signedOut'
        ? menu_item('Sign out', () => ui.act(() => ui.invoke('sign_out', {})))
        : nothing
    }${menu_item(`Quit Kelpa Timer ${s.version ?? ''}`, () => ui.actions.quit())}</div>`;
}

export function ProblemBanners(ui) {
  const s = ui.snapshot;
  const problem = s.problem
    ? html`<div class="banner" role="status"><span>${String(s.problem.text ?? '')}</span>${
        s.problem.kind === 'signIn'
          ? html`<button type="button" class="secondary small" ?disabled=${ui.guard.busy}
          @click=${() => ui.act(() => ui.invoke('sign_in', {}))}>Sign in again</button>`
          : nothing
      }</div>`
    : nothing;
  const shortcut =
    s.shortcut?.problem && !ui.state.capturing
      ? html`<div class="banner" role="status"><span>${String(s.shortcut.problem)}</span><button type="button"
      class="secondary small" @click=${() => ui.actions.set_shortcut_capture(true)}>Change</button></div>`
      : nothing;
  return html`${problem}${shortcut}`;
}

export function ShortcutCaptureBanner(ui) {
  const accelerator = shortcut_in_effect(ui.snapshot.shortcut);
  const asking = ui.state.askingShortcut;
  const now = accelerator
    ? `Now ${format_accelerator(accelerator)} · Esc keeps it`
    : 'Now none · Esc keeps it';
  const words = asking
    ? html`<span>${`Waiting for the desktop to take ${asking} for the quick bar…`}</span>`
    : html`<span>${"Press the quick bar's new shortcut"}</span><span class="capture-now" aria-label=${now}>Now${
        accelerator ? ShortcutKeys(accelerator) : ' none '
      }${'· Esc keeps it'}</span>`;
  return html`<div class="banner capture" role="status"><span class="capture-words">${words}</span><button type="button" class="secondary small"
    ?disabled=${asking !== null} @click=${() => ui.actions.set_quick_bar_shortcut(null)}>Reset</button><button
    type="button" class="ghost" @click=${() => ui.actions.set_shortcut_capture(false)}>Cancel</button></div>`;
}

export function Toast(ui) {
  const toast = ui.toasts.current;
  if (!toast) return nothing;
  return html`<p class=${`toast ${toast.tone}`} role=${toast.tone === 'error' ? 'alert' : 'status'}>${
    toast.tone === 'info' ? icon('check') : nothing
  }<span>${toast.text}</span></p>`;
}
