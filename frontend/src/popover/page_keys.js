// The page's keys and window focus: Escape closes what is open, then clears the search, then
// hides the popover; the arrows walk the search box and the rows' buttons; a shortcut being
// recorded takes every key; losing the window's focus closes menus.
import { build_accelerator } from './accelerator.js';

const MODIFIER_KEYS = new Set(['Control', 'Alt', 'Shift', 'Meta', 'OS', 'Super', 'AltGraph']);

// deps: { doc, state, app, search, actions, redraw }
export function make_page_keys({ doc, state, app, search, actions, redraw }) {
  // Modifiers pressed while recording and not let go: the chord they begin is still coming.
  let chord_begun = false;

  function focus_ring() {
    const ring = [];
    if (search.input.isConnected) ring.push(search.input);
    ring.push(...app.querySelectorAll('.list .row .go:not(:disabled)'));
    return ring;
  }

  function on_page_key(event) {
    if (event.defaultPrevented) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      if (
        state.moveMenuOpen ||
        state.moreOpen ||
        state.explainedKey !== null ||
        state.todoPlace !== null
      ) {
        state.moveMenuOpen = false;
        state.moreOpen = false;
        state.explainedKey = null;
        state.todoPlace = null;
        redraw();
      } else if (search.input.value !== '' || state.searchText !== '') {
        search.clear();
        redraw();
      } else {
        actions.hide();
      }
      return;
    }
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      const ring = focus_ring();
      if (ring.length === 0) return;
      const at = ring.indexOf(doc.activeElement);
      let next;
      if (at < 0) next = 0;
      else next = Math.min(ring.length - 1, Math.max(0, at + (event.key === 'ArrowDown' ? 1 : -1)));
      event.preventDefault();
      ring[next].focus();
    }
  }

  function on_capture_key(event) {
    if (!state.capturing || event.defaultPrevented || !state.lastSnapshot) return;
    chord_begun = MODIFIER_KEYS.has(event.key);
    // Tab alone is no shortcut: it still walks to the banner's Reset and Cancel.
    if (event.key === 'Tab' && !event.ctrlKey && !event.altKey && !event.metaKey) return;
    event.preventDefault();
    event.stopPropagation();
    if (event.key === 'Escape') {
      actions.set_shortcut_capture(false);
      return;
    }
    const accelerator = build_accelerator(event);
    if (accelerator) actions.set_quick_bar_shortcut(accelerator);
  }

  function on_capture_key_up() {
    chord_begun = false;
  }

  function on_blur() {
    // The window manager took the chord for itself: its keys never came, the focus went.
    const kept_by_desktop = state.capturing && chord_begun;
    chord_begun = false;
    if (state.moreOpen || state.moveMenuOpen || state.capturing) {
      state.moreOpen = false;
      state.moveMenuOpen = false;
      state.capturing = false;
      redraw();
    }
    if (kept_by_desktop) actions.say_shortcut_kept_by_desktop();
  }

  function on_focus() {
    const s = state.lastSnapshot;
    if (
      s?.phase === 'ready' &&
      s.view &&
      s.mini !== true &&
      (!doc.activeElement || doc.activeElement === doc.body) &&
      search.input.isConnected
    ) {
      search.input.focus();
    }
  }

  // Once the first snapshot is in.
  function listen(win) {
    doc.addEventListener('keydown', on_capture_key, true);
    doc.addEventListener('keyup', on_capture_key_up, true);
    doc.addEventListener('keydown', on_page_key);
    win.addEventListener('blur', on_blur);
    win.addEventListener('focus', on_focus);
  }

  return { listen };
}
