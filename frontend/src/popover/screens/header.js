// The panel header with its search box and More menu, the banners and the toast.
import { make_element, make_icon } from '../../shared/tokens.js';
import { format_accelerator } from '../accelerator.js';
import { drag, icon_button, ShortcutKeys } from './common.js';

export function PanelHeader(ui, model) {
  const s = ui.snapshot;
  const st = ui.state;
  return make_element(
    'header',
    { class: 'top', ...drag },
    make_element('span', { class: 'grip', 'aria-hidden': 'true', ...drag }, make_icon('grip')),
    model ? SearchBox(ui, model) : make_element('span', { class: 'top-title', ...drag }, 'Kelpa Timer'),
    icon_button('pin', 'Keep on top of other windows',
      () => ui.act(() => ui.invoke('set_pinned', { on: !s.pinned })),
      s.pinned ? 'pin on' : 'pin',
      { 'aria-pressed': s.pinned ? 'true' : 'false',
        title: s.pinned ? 'Pinned: stays on top · click to unpin' : 'Pin: keep it on top of other windows' }),
    icon_button('fold', 'Fold into the mini bar', () => ui.actions.set_mini_mode(true), '', { title: 'Mini bar' }),
    make_element(
      'span',
      { class: 'menu-anchor' },
      icon_button('more', 'More', () => {
        st.moreOpen = !st.moreOpen;
        st.moveMenuOpen = false;
        ui.redraw();
      }, 'more', { 'aria-haspopup': 'menu', 'aria-expanded': st.moreOpen ? 'true' : 'false',
        title: 'Timesheet, settings, sign out, quit' }),
      st.moreOpen && MoreMenu(ui),
    ),
  );
}

export function SearchBox(ui, model) {
  const input = ui.searchInput;
  const Item = model.item === 'quest' ? 'Quest' : 'Ticket';
  input.setAttribute('placeholder', `${Item}, to-do, key or link`);
  input.setAttribute('aria-label',
    `Find a ${model.item} or to-do, or paste a link or key. /todo adds a to-do, /note saves a note.`);
  const text = ui.state.searchText;
  return make_element(
    'label',
    { class: text.trim() !== '' ? 'search-box asked' : 'search-box' },
    make_icon('search'),
    input,
    text !== '' && make_element('button', {
      type: 'button', class: 'clear', 'aria-label': 'Clear the search',
      onclick: (event) => {
        event.preventDefault();
        ui.actions.clear_search();
        ui.redraw();
        input.focus();
      },
    }, make_icon('clear')),
  );
}

function menu_item(text, onclick, extra = {}) {
  return make_element('button', { type: 'button', role: 'menuitem', onclick, ...extra }, text);
}

export function MoreMenu(ui) {
  const s = ui.snapshot;
  const view = s.view && typeof s.view === 'object' ? s.view : null;
  const a = ui.actions;
  const check = (on, text) => (on ? `✓ ${text}` : text);
  const shortcut = s.shortcut?.accelerator ?? '';
  return make_element(
    'div',
    { class: 'menu down', role: 'menu' },
    view && make_element('p', { class: 'menu-who' }, `${view.member?.name ?? ''} · ${view.member?.workspace ?? ''}`),
    view && menu_item('Timesheet', () => a.open_link_url(view.links?.timesheet)),
    menu_item('Open Kelpa', () => a.open_link_url(view ? view.links?.app : s.server)),
    make_element('hr'),
    menu_item(check(s.autostart, 'Open at login'),
      () => ui.act(() => ui.invoke('set_autostart', { on: !s.autostart })),
      { role: 'menuitemcheckbox', 'aria-checked': s.autostart ? 'true' : 'false' }),
    menu_item(check(s.notifications, 'Notifications'),
      () => ui.act(() => ui.invoke('set_notifications', { on: !s.notifications })),
      { role: 'menuitemcheckbox', 'aria-checked': s.notifications ? 'true' : 'false',
        title: "Your reminders to start your timer, submit your week and join your next meeting, as your computer's notifications" }),
    s.phase === 'ready' && make_element(
      'button',
      { type: 'button', role: 'menuitem', class: 'with-keys', title: 'The keys that open the quick bar from any app',
        'aria-label': `Quick bar shortcut… ${format_accelerator(shortcut)}`,
        onclick: () => a.set_shortcut_capture(true) },
      'Quick bar shortcut…',
      ShortcutKeys(shortcut),
    ),
    menu_item('Licences', () => ui.act(() => ui.invoke('open_notices', {}))),
    make_element('hr'),
    s.phase !== 'signedOut' && menu_item('Sign out', () => ui.act(() => ui.invoke('sign_out', {}))),
    menu_item(`Quit Kelpa Timer ${s.version ?? ''}`, () => { ui.invoke('quit', {}).catch(() => {}); }),
  );
}

export function ProblemBanners(ui) {
  const s = ui.snapshot;
  const out = [];
  if (s.problem) {
    out.push(make_element(
      'div',
      { class: 'banner', role: 'status' },
      make_element('span', {}, String(s.problem.text ?? '')),
      s.problem.kind === 'signIn' && make_element('button', {
        type: 'button', class: 'secondary small', disabled: ui.guard.busy,
        onclick: () => ui.act(() => ui.invoke('sign_in', {})),
      }, 'Sign in again'),
    ));
  }
  if (s.shortcut?.problem && !ui.state.capturing) {
    out.push(make_element(
      'div',
      { class: 'banner', role: 'status' },
      make_element('span', {}, String(s.shortcut.problem)),
      make_element('button', { type: 'button', class: 'secondary small',
        onclick: () => ui.actions.set_shortcut_capture(true) }, 'Change'),
    ));
  }
  return out;
}

export function ShortcutCaptureBanner(ui) {
  const accelerator = ui.snapshot.shortcut?.accelerator ?? '';
  return make_element(
    'div',
    { class: 'banner capture', role: 'status' },
    make_element(
      'span',
      { class: 'capture-words' },
      make_element('span', {}, "Press the quick bar's new shortcut"),
      make_element('span', { class: 'capture-now', 'aria-label': `Now ${format_accelerator(accelerator)} · Esc keeps it` },
        'Now', ShortcutKeys(accelerator), '· Esc keeps it'),
    ),
    make_element('button', { type: 'button', class: 'secondary small', disabled: ui.guard.busy,
      onclick: () => ui.actions.set_quick_bar_shortcut(null) }, 'Reset'),
    make_element('button', { type: 'button', class: 'ghost',
      onclick: () => ui.actions.set_shortcut_capture(false) }, 'Cancel'),
  );
}

export function Toast(ui) {
  const toast = ui.toasts.current;
  if (!toast) return null;
  return make_element(
    'p',
    { class: `toast ${toast.tone}`, role: toast.tone === 'error' ? 'alert' : 'status' },
    toast.tone === 'info' && make_icon('check'),
    make_element('span', {}, toast.text),
  );
}
