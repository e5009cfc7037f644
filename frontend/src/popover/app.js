// The popover page's spine: follows the published snapshot, redraws (in place), ticks the live
// texts, and runs the user's actions one at a time.
import { make_element } from '../shared/tokens.js';
import { render, set_text } from './render.js';
import { build_panel_model } from './panel_model.js';
import { parse_quick_input } from './quick_input.js';
import { build_accelerator, format_accelerator } from './accelerator.js';
import { make_look_applier } from './look.js';
import { make_search_scheduler } from './search_schedule.js';
import { error, error_toast, info, start_toast, stop_toast } from './toasts.js';
import { initial_ui_state, make_busy_guard, make_toast_slot } from './ui_state.js';
import { SignInGate, ReadingScreen, MiniBar } from './screens/small.js';
import { TimerPanel } from './screens/panel.js';

const TICK_MS = 1000;
const DEFAULT_HEIGHT = 560;
const DEFAULT_SHORTCUT = 'Alt+Shift+Space';

// env: { document, window, invoke, listen, now, timers }
export function create_popover(env) {
  const { document: doc, window: win, invoke, listen } = env;
  const now = env.now ?? (() => Date.now());
  const timers = env.timers ?? globalThis;
  const state = initial_ui_state();
  const app = doc.getElementById('app');
  const live = new Map();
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
  const act = (task) => guard.act(task);

  const searchInput = make_element('input', {
    type: 'text',
    class: 'search',
    spellcheck: 'false',
    autocomplete: 'off',
  });
  const schedule_search = make_search_scheduler({
    state,
    invoke,
    say: (t) => toasts.say(t),
    redraw,
    error_toast,
    timers,
  });

  function clear_search() {
    schedule_search.cancel();
    searchInput.value = '';
    state.searchText = '';
    state.searchReply = null;
  }

  const view = () => state.lastSnapshot?.view ?? null;
  const notice = () => view()?.pauseNotice ?? 'budget';

  async function run_start(target, mode, pauseNotice) {
    const answer = await invoke('start', { target });
    if (answer?.status === 200) clear_search();
    toasts.say(start_toast(answer, mode, pauseNotice));
  }

  const actions = {
    clear_search,
    start_timer(target, mode) {
      return act(() => run_start(target, mode, notice()));
    },
    stop_timer(pause) {
      return act(async () => {
        const running = view()?.running ?? null;
        const answer = await invoke('stop', { pause });
        toasts.say(stop_toast(answer, pause, running));
      });
    },
    run_row_action(row, todoTimes) {
      const action = row.action;
      if (!action) return undefined;
      if (action.kind === 'pause') return actions.stop_timer(true);
      if (action.kind === 'resume') return actions.start_timer({ resume: true }, 'resume');
      if (action.kind === 'ask') {
        const chosen = todoTimes?.get(action.todoId)?.chosen;
        state.todoPlace = {
          id: action.todoId,
          start: true,
          activityId: chosen?.kind === 'activity' ? chosen.activityId : null,
        };
        state.explainedKey = null;
        redraw();
        return undefined;
      }
      if (row.held) {
        state.explainedKey = state.explainedKey === row.key ? null : row.key;
        redraw();
        return undefined;
      }
      return actions.start_timer(action.target, 'start');
    },
    run_activity_chip(chip) {
      if (chip.now) return undefined;
      if (chip.start) return actions.start_timer({ activityId: chip.id }, 'start');
      state.explainedKey = state.explainedKey === chip.key ? null : chip.key;
      redraw();
      return undefined;
    },
    place_todo_time(id, title, timeFor) {
      const starts = state.todoPlace?.start === true;
      const pauseNotice = notice();
      return act(async () => {
        await invoke('set_todo_time', { id, timeFor });
        state.todoPlace = null;
        if (timeFor === null) {
          toasts.say(info(`${title} isn't tracked`));
          return;
        }
        if (starts) await run_start({ todoId: id }, 'start', pauseNotice);
      });
    },
    move_ticket_to(id, status) {
      return act(async () => {
        const answer = await invoke('move_ticket', { id, to: status });
        toasts.say(
          info(
            answer === 'moved'
              ? `Moved to ${status}`
              : `Add what ${status} needs in Kelpa's window, and it moves.`,
          ),
        );
      });
    },
    add_todo_from_box(title) {
      return act(async () => {
        await invoke('add_todo', { title });
        clear_search();
        toasts.say(info(`Added a to-do to Today · ${title}`));
      });
    },
    save_note_from_box(body) {
      return act(async () => {
        await invoke('save_note', { body });
        clear_search();
        toasts.say(info('Saved to your notes'));
      });
    },
    open_link_url(url) {
      return invoke('open_link', { url }).catch((err) => toasts.say(error_toast(err)));
    },
    show_main_path(path) {
      return invoke('show_main', { path }).catch((err) => toasts.say(error_toast(err)));
    },
    open_target(target) {
      if (target?.kind === 'link') return actions.open_link_url(target.url);
      if (target?.kind === 'page') return actions.show_main_path(target.path);
      return undefined;
    },
    set_mini_mode(on) {
      return act(() => invoke('set_mini', { on }));
    },
    // Outside the busy guard: a sign-in started from the mini bar keeps the guard until it ends,
    // and the user must still reach the gate's Cancel.
    unfold_mini_bar() {
      if (!guard.busy) return actions.set_mini_mode(false);
      return invoke('set_mini', { on: false }).catch((err) => toasts.say(error_toast(err)));
    },
    cancel_sign_in() {
      return invoke('cancel_sign_in', {}).catch((err) => toasts.say(error_toast(err)));
    },
    quit() {
      return invoke('quit', {}).catch((err) => toasts.say(error_toast(err)));
    },
    set_shortcut_capture(on) {
      state.capturing = on;
      state.moreOpen = false;
      if (on) doc.activeElement?.blur?.();
      redraw();
    },
    set_quick_bar_shortcut(accelerator) {
      return act(async () => {
        const answer = await invoke('set_shortcut', { accelerator });
        state.capturing = false;
        // null stands for the default shortcut.
        toasts.say(info(`Quick bar shortcut: ${format_accelerator(answer ?? DEFAULT_SHORTCUT)}`));
      });
    },
  };

  const ui = {
    state,
    guard,
    toasts,
    actions,
    searchInput,
    act,
    invoke,
    get snapshot() {
      return state.lastSnapshot;
    },
    live: (key, element) => {
      live.set(key, element);
      return element;
    },
    redraw,
  };

  function model_at(t) {
    const s = state.lastSnapshot;
    return s.phase === 'ready'
      ? build_panel_model(s, t, state.searchText, state.searchReply)
      : null;
  }

  function render_popover() {
    const s = state.lastSnapshot;
    if (!s) return;
    const v = s.view && typeof s.view === 'object' ? s.view : null;
    apply_look(v && v.windowLook !== null && v.windowLook !== undefined ? v.windowLook : s.look);
    live.clear();
    if (s.phase !== 'ready') state.capturing = false;
    const model = model_at(now());
    let screen;
    if (s.mini === true) screen = MiniBar(ui, model);
    else if (s.phase !== 'ready') screen = SignInGate(ui);
    else if (model) screen = TimerPanel(ui, model);
    else screen = ReadingScreen(ui);
    render(screen, app);
    if (resize.hidden !== (s.mini === true)) resize.hidden = s.mini === true;
  }

  function tick_live_texts() {
    const s = state.lastSnapshot;
    if (!s || s.phase !== 'ready' || doc.visibilityState === 'hidden') return;
    const model = model_at(now());
    if (!model) return;
    const fresh = new Map();
    const clock = model.current.kind === 'idle' ? null : model.current.clock;
    fresh.set('clock', clock);
    fresh.set('mini-clock', clock);
    fresh.set('week', model.week.text);
    fresh.set('mini-week', model.week.text);
    fresh.set('week-note', model.week.note);
    for (const g of model.groups) {
      fresh.set(`sum:${g.key}`, g.sum);
      for (const r of g.rows) if (r.live) fresh.set(`row:${r.key}`, r.time);
    }
    for (const [key, element] of live) {
      const t = fresh.get(key);
      if (t !== null && t !== undefined) set_text(element, t);
    }
  }

  // Search box: typing, and the Enter keys.
  searchInput.addEventListener('input', () => {
    state.searchText = searchInput.value;
    state.explainedKey = null;
    state.todoPlace = null;
    schedule_search();
    redraw();
  });
  searchInput.addEventListener('keydown', (event) => {
    if (event.defaultPrevented || event.key !== 'Enter' || event.isComposing) return;
    event.preventDefault();
    const input = parse_quick_input(searchInput.value);
    if (event.ctrlKey) {
      const note = input.kind === 'find' ? input.query.trim() : input.text;
      if (note) actions.save_note_from_box(note);
      else toasts.say(error('Write the note first.'));
      return;
    }
    if (input.kind === 'todo') {
      if (input.text) actions.add_todo_from_box(input.text);
      else toasts.say(error('Write the to-do after /todo.'));
      return;
    }
    if (input.kind === 'note') {
      if (input.text) actions.save_note_from_box(input.text);
      else toasts.say(error('Write the note after /note.'));
      return;
    }
    app.querySelector('.list .row .go:not(:disabled)')?.click();
  });

  // Resize strip at the bottom edge.
  const resize = make_element('div', {
    class: 'resize',
    'aria-hidden': 'true',
    title: 'Drag to make it taller or shorter',
  });
  let dragState = null;
  resize.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    resize.setPointerCapture?.(event.pointerId);
    const h = win.innerHeight;
    dragState = { startY: event.screenY, startHeight: h, target: h, frame: null };
  });
  resize.addEventListener('pointermove', (event) => {
    if (!dragState) return;
    dragState.target = Math.round(dragState.startHeight + event.screenY - dragState.startY);
    if (dragState.frame === null) {
      const d = dragState;
      d.frame = win.requestAnimationFrame(() => {
        if (dragState !== d) return;
        d.frame = null;
        // A step that fails is made good by the next one, or by the drag's end.
        invoke('resize_window', { height: d.target, done: false }).catch(() => {});
      });
    }
  });
  const end_drag = () => {
    const d = dragState;
    if (!d) return;
    dragState = null;
    if (d.frame !== null) win.cancelAnimationFrame(d.frame);
    if (d.target !== d.startHeight) {
      invoke('resize_window', { height: d.target, done: true }).catch((err) =>
        toasts.say(error_toast(err)),
      );
    }
  };
  resize.addEventListener('pointerup', end_drag);
  resize.addEventListener('lostpointercapture', end_drag);
  resize.addEventListener('dblclick', () => {
    invoke('resize_window', { height: DEFAULT_HEIGHT, done: true }).catch((err) =>
      toasts.say(error_toast(err)),
    );
  });
  doc.body.append(resize);

  // Keys and focus.
  function focus_ring() {
    const ring = [];
    if (searchInput.isConnected) ring.push(searchInput);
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
      } else if (searchInput.value !== '' || state.searchText !== '') {
        clear_search();
        redraw();
      } else {
        invoke('hide', {}).catch((err) => toasts.say(error_toast(err)));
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
    event.preventDefault();
    event.stopPropagation();
    if (event.key === 'Escape') {
      actions.set_shortcut_capture(false);
      return;
    }
    const accelerator = build_accelerator(event);
    if (accelerator) actions.set_quick_bar_shortcut(accelerator);
  }

  function on_blur() {
    if (state.moreOpen || state.moveMenuOpen || state.capturing) {
      state.moreOpen = false;
      state.moveMenuOpen = false;
      state.capturing = false;
      redraw();
    }
  }

  function on_focus() {
    const s = state.lastSnapshot;
    if (
      s?.phase === 'ready' &&
      s.view &&
      s.mini !== true &&
      (!doc.activeElement || doc.activeElement === doc.body) &&
      searchInput.isConnected
    ) {
      searchInput.focus();
    }
  }

  // The tick rests while the page is hidden, so a hidden popover costs no wake-ups; shown again,
  // its texts catch up at once.
  let ticking = null;
  function follow_visibility() {
    if (doc.visibilityState === 'hidden') {
      if (ticking !== null) timers.clearInterval(ticking);
      ticking = null;
    } else if (ticking === null) {
      tick_live_texts();
      ticking = timers.setInterval(tick_live_texts, TICK_MS);
    }
  }

  // Until the first snapshot is in, events are only kept: a page whose first snapshot failed
  // stays empty (without its tick and keys) rather than half alive.
  let alive = false;
  function on_snapshot(snapshot) {
    state.lastSnapshot = snapshot;
    if (alive) render_popover();
  }

  // Subscribe first, so no change between the snapshot and the subscription is missed.
  async function start() {
    await listen('timer://state', on_snapshot);
    const first = await invoke('snapshot', {});
    alive = true;
    on_snapshot(first);
    follow_visibility();
    doc.addEventListener('visibilitychange', follow_visibility);
    doc.addEventListener('keydown', on_capture_key, true);
    doc.addEventListener('keydown', on_page_key);
    win.addEventListener('blur', on_blur);
    win.addEventListener('focus', on_focus);
  }

  return { start, state, actions, render_popover, tick_live_texts, toasts, guard, ui };
}
