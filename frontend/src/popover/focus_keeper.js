// Focus across a redraw. A redraw that moves or rebuilds the focused element drops focus to the
// body; this puts it back on the same item's same control, else on the nearest item still
// drawn (the next one first), else on the control now at the same place in the page. Focus in
// a menu that closed goes back to the menu's button. Putting focus back never scrolls: the
// list keeps its own place.
const FOCUSABLE =
  'button:not(:disabled), input:not(:disabled), a[href], [tabindex]:not([tabindex="-1"])';

const focusables = (root) => [
  ...(root.matches(FOCUSABLE) ? [root] : []),
  ...root.querySelectorAll(FOCUSABLE),
];

export function make_focus_keeper(doc, root) {
  // A focused control that was disabled for a while (a busy action) gets focus back when it is
  // enabled again, unless the user has put focus elsewhere meanwhile.
  let waiting = null;

  // What was focused, taken before a redraw: null when focus is not in the page's screens.
  function remember() {
    const el = doc.activeElement;
    if (!el || el === doc.body) return waiting;
    waiting = null;
    if (!root.contains(el)) return null;
    const entry = el.closest('[data-entry]');
    const anchor = el.closest('[role="menu"]')?.closest('.menu-anchor');
    return {
      element: el,
      entry: entry?.dataset.entry ?? null,
      control: entry ? focusables(entry).indexOf(el) : -1,
      entries: entry ? [...root.querySelectorAll('[data-entry]')].map((e) => e.dataset.entry) : [],
      menuButton: anchor?.querySelector('[aria-haspopup]') ?? null,
      place: focusables(root).indexOf(el),
    };
  }

  const entry_element = (key) => root.querySelector(`[data-entry="${CSS.escape(key)}"]`);

  function focus_in_entry(key, control) {
    const entry = entry_element(key);
    if (!entry) return false;
    const controls = focusables(entry);
    if (controls.length === 0) return false;
    controls[Math.min(Math.max(control, 0), controls.length - 1)].focus({ preventScroll: true });
    return true;
  }

  function restore(was) {
    if (!was) return;
    const now = doc.activeElement;
    if (now && now !== doc.body && now.isConnected) return;
    waiting = null;
    const same = was.element.isConnected ? was.element : was.menuButton;
    if (same?.isConnected) {
      if (!same.disabled) same.focus({ preventScroll: true });
      else waiting = { ...was, element: same, menuButton: null };
      return;
    }
    if (was.entry !== null) {
      if (focus_in_entry(was.entry, was.control)) return;
      const at = was.entries.indexOf(was.entry);
      for (let d = 1; d < was.entries.length; d += 1) {
        const after = was.entries[at + d];
        const before = was.entries[at - d];
        if (after !== undefined && focus_in_entry(after, 0)) return;
        if (before !== undefined && focus_in_entry(before, 0)) return;
      }
    }
    const all = focusables(root);
    if (all.length > 0 && was.place >= 0)
      all[Math.min(was.place, all.length - 1)].focus({ preventScroll: true });
  }

  return { remember, restore };
}
