// The page's in-memory state between redraws, its one-action-at-a-time guard and its toast slot.

export function initial_ui_state() {
  return {
    lastSnapshot: null,
    searchText: '',
    searchReply: null,
    moreOpen: false,
    moveMenuOpen: false,
    explainedKey: null,
    todoPlace: null,
    capturing: false,
    // The keys set_shortcut is asking the desktop for, as shown; null while it asks nothing.
    askingShortcut: null,
    doneOpen: false,
    weekOpen: false,
  };
}

// act(task): drops the request while another runs; a failure goes to onFailure.
export function make_busy_guard({ onStart, onFailure, redraw }) {
  const guard = {
    busy: false,
    async act(task) {
      if (guard.busy) return;
      guard.busy = true;
      onStart();
      redraw();
      try {
        await task();
      } catch (err) {
        onFailure(err);
      } finally {
        guard.busy = false;
        redraw();
      }
    },
  };
  return guard;
}

export const TOAST_MS = { info: 6000, error: 10000 };

export function make_toast_slot({ redraw, timers = globalThis }) {
  let pending = null;
  const slot = {
    current: null,
    say(toast) {
      slot.current = toast ?? null;
      if (pending !== null) timers.clearTimeout(pending);
      pending = null;
      if (slot.current)
        pending = timers.setTimeout(
          () => slot.say(null),
          TOAST_MS[slot.current.tone] ?? TOAST_MS.info,
        );
      redraw();
    },
  };
  return slot;
}
