// What the user's controls do: each action that talks to the program runs under the busy guard,
// so one runs at a time, and says how it went in a toast.
import { format_accelerator } from './accelerator.js';
import {
  SHORTCUT_KEPT_BY_DESKTOP,
  error,
  error_toast,
  info,
  start_toast,
  stop_toast,
} from './toasts.js';

const ignore = () => {};

// deps: { doc, state, invoke, guard, toasts, redraw, clear_search }
export function make_actions({ doc, state, invoke, guard, toasts, redraw, clear_search }) {
  const act = (task) => guard.act(task);
  const view = () => state.lastSnapshot?.view ?? null;
  const notice = () => view()?.pauseNotice ?? 'budget';
  const say_failure = (err) => toasts.say(error_toast(err));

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
      return invoke('open_link', { url }).catch(say_failure);
    },
    show_main_path(path) {
      return invoke('show_main', { path }).catch(say_failure);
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
      return invoke('set_mini', { on: false }).catch(say_failure);
    },
    // Outside the busy guard, their answers unread: what the user sees next (the gate going
    // back, the popover or the program gone) is how they went.
    cancel_sign_in() {
      invoke('cancel_sign_in', {}).catch(ignore);
    },
    hide() {
      invoke('hide', {}).catch(ignore);
    },
    quit() {
      invoke('quit', {}).catch(ignore);
    },
    set_shortcut_capture(on) {
      state.capturing = on;
      state.moreOpen = false;
      if (on) doc.activeElement?.blur?.();
      redraw();
    },
    say_shortcut_kept_by_desktop() {
      toasts.say(error(SHORTCUT_KEPT_BY_DESKTOP));
    },
    // Outside the busy guard: the desktop may ask the user first, or never answer, and the
    // timer's own buttons never wait for it. One change at a time; the capture row says what
    // it waits for.
    async set_quick_bar_shortcut(accelerator) {
      if (state.askingShortcut !== null) return;
      state.askingShortcut = accelerator === null ? null : format_accelerator(accelerator);
      state.askingShortcut ??= 'the default shortcut';
      redraw();
      try {
        const answer = await invoke('set_shortcut', { accelerator });
        state.capturing = false;
        // The native side answers the shortcut now in use, the default after a reset.
        toasts.say(info(`Quick bar shortcut: ${format_accelerator(answer)}`));
      } catch (err) {
        say_failure(err);
      } finally {
        state.askingShortcut = null;
        redraw();
      }
    },
  };
  return actions;
}
