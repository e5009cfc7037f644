// The popover page's spine: follows the published snapshot and redraws it in place; the
// actions, the search box, the keys, the live texts and the resize strip are its parts.
import { render } from './render.js';
import { build_panel_model } from './panel_model.js';
import { make_look_applier } from './look.js';
import { error_toast } from './toasts.js';
import { initial_ui_state, make_busy_guard, make_toast_slot } from './ui_state.js';
import { make_actions } from './actions.js';
import { make_search_box } from './search_box.js';
import { make_resize_strip } from './resize_strip.js';
import { make_page_keys } from './page_keys.js';
import { make_live_texts } from './live_texts.js';
import { handed_state } from './handed_state.js';
import { make_focus_keeper } from './focus_keeper.js';
import { keep_scroll_anchor, make_list_window, take_scroll_anchor } from './list_window.js';
import { list_entries } from './screens/list.js';
import { SignInGate, ReadingScreen, MiniBar } from './screens/small.js';
import { TimerPanel } from './screens/panel.js';

// env: { document, window, invoke, listen, now, timers }
export function create_popover(env) {
  const { document: doc, window: win, invoke, listen } = env;
  const now = env.now ?? (() => Date.now());
  const timers = env.timers ?? globalThis;
  const state = initial_ui_state();
  const app = doc.getElementById('app');
  const focus = make_focus_keeper(doc, app);
  const apply_look = make_look_applier(doc.documentElement, win.matchMedia?.bind(win));

  const redraw = () => render_popover();
  const toasts = make_toast_slot({ redraw, timers });
  const guard = make_busy_guard({
    onStart: () => {
      state.moreOpen = false;
      state.moveMenuOpen = false;
      state.todoPlace = null;
    },
    onFailure: (err) => toasts.say(error_toast(err)),
    redraw,
  });
  const search = make_search_box({ state, invoke, toasts, redraw, timers });
  const actions = make_actions({
    doc,
    state,
    invoke,
    guard,
    toasts,
    redraw,
    clear_search: search.clear,
  });
  // Enter in the search box starts the first row that can start, drawn or not.
  search.handle_enter({
    actions,
    first_row: () => {
      if (!last_model || guard.busy) return null;
      const entry = list_entries(last_model, state.doneOpen).find(
        (e) => e.kind === 'row' && e.row.action,
      );
      return entry ? { row: entry.row, todoTimes: last_model.todoTimes } : null;
    },
  });
  const keys = make_page_keys({ doc, state, app, search, actions, redraw });
  const resize = make_resize_strip({ win, invoke });
  doc.body.append(resize);

  function model_at(t) {
    const s = state.lastSnapshot;
    return s.phase === 'ready'
      ? build_panel_model(s, t, state.searchText, state.searchReply)
      : null;
  }
  const live = make_live_texts({ doc, state, now, timers });
  const list_window = make_list_window();
  let last_model = null;
  // A scroll (the engines send it once a frame) redraws, with the model last drawn, only when
  // the window must move.
  function on_list_scroll() {
    const list = app.querySelector('.list');
    if (list && list_window.moved(list)) render_popover(last_model);
  }

  // What the screens draw with.
  const ui = {
    state,
    guard,
    toasts,
    actions,
    searchInput: search.input,
    act: (task) => guard.act(task),
    invoke,
    get snapshot() {
      return state.lastSnapshot;
    },
    live: live.register,
    redraw,
    list_window,
    keep: new Set(),
    on_list_scroll,
  };

  // again: a model to draw again (the list's window moved), else one is built for now.
  function render_popover(again = null) {
    const s = state.lastSnapshot;
    if (!s) return;
    const v = s.view && typeof s.view === 'object' ? s.view : null;
    apply_look(v && v.windowLook !== null && v.windowLook !== undefined ? v.windowLook : s.look);
    live.forget();
    if (s.phase !== 'ready') state.capturing = false;
    const model = again ?? model_at(now());
    last_model = model;
    const focused = focus.remember();
    ui.keep = new Set(focused?.entry ? [focused.entry] : []);
    const anchor = take_scroll_anchor(app.querySelector('.list'));
    let screen;
    if (s.mini === true) screen = MiniBar(ui, model);
    else if (s.phase !== 'ready') screen = SignInGate(ui);
    else if (model) screen = TimerPanel(ui, model);
    else screen = ReadingScreen(ui);
    render(screen, app);
    const list = app.querySelector('.list');
    if (list) {
      keep_scroll_anchor(anchor);
      list_window.measure(list);
    }
    focus.restore(focused);
    if (resize.hidden !== (s.mini === true)) resize.hidden = s.mini === true;
    // Says that a draw is done and how long its list is (drawn or not), for whoever waits on
    // the page; with no listener it costs next to nothing.
    app.dispatchEvent(
      new CustomEvent('popover-drawn', { detail: { entries: list ? list_window.count() : 0 } }),
    );
  }

  // Until the first snapshot is in, events are only kept: a page whose first snapshot failed
  // stays empty (without its tick and keys) rather than half alive. Once drawn, a hidden page
  // keeps only the latest state and draws it when shown: nobody sees its redraws, and each
  // costs its process a whole panel's work.
  let alive = false;
  let drawn = false;
  let stale = false;
  function on_snapshot(snapshot) {
    state.lastSnapshot = snapshot;
    if (!alive) return;
    if (drawn && doc.visibilityState === 'hidden') {
      stale = true;
      return;
    }
    drawn = true;
    stale = false;
    render_popover();
  }
  function on_visibility() {
    if (stale && doc.visibilityState !== 'hidden') on_snapshot(state.lastSnapshot);
  }

  function come_alive(first) {
    alive = true;
    doc.addEventListener('visibilitychange', on_visibility);
    on_snapshot(first);
    live.start();
    keys.listen(win);
  }

  // Subscribe first, so no change between the snapshot and the subscription is missed. A state
  // handed in with the page draws the first frame at once; the answers redraw it in place.
  async function start() {
    const handed = handed_state(doc);
    if (handed) come_alive(handed);
    await listen('timer://state', on_snapshot);
    const first = await invoke('snapshot', {});
    if (alive) on_snapshot(first);
    else come_alive(first);
  }

  return {
    start,
    state,
    actions,
    render_popover,
    tick_live_texts: live.tick,
    toasts,
    guard,
    ui,
  };
}
