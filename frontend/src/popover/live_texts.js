// The one-second tick: computes and rewrites only the texts that move with the clock
// (registered by the screens under a key), never the whole panel, and rests while the page is
// hidden, so a hidden popover costs no wake-ups; shown again, its texts catch up at once.
import { set_text } from './render.js';
import { make_live_reader } from './panel_model.js';

const TICK_MS = 1000;

// Which live text a registered key shows, found once when it registers: a row registers only
// while it runs.
function slot_of(key) {
  if (key === 'clock' || key === 'mini-clock' || key.startsWith('row:')) return 'running';
  if (key === 'week' || key === 'mini-week') return 'week';
  if (key === 'week-note') return 'weekNote';
  if (key === 'sum:today' || key === 'sum:earlier') return key.slice('sum:'.length);
  return null;
}

const text_in = (texts, slot) =>
  slot === 'today' || slot === 'earlier' ? texts.sums[slot] : texts[slot];

// deps: { doc, state, now, timers }
export function make_live_texts({ doc, state, now, timers }) {
  // key → {element, slot, shown}: shown is the text last written, so an unchanged text is
  // neither written nor read back from the page.
  const live = new Map();
  let entries = [];
  const read = make_live_reader();

  function tick() {
    const s = state.lastSnapshot;
    if (!s || s.phase !== 'ready' || doc.visibilityState === 'hidden') return;
    const texts = read(s, now());
    if (!texts) return;
    for (let i = 0; i < entries.length; i++) {
      const entry = entries[i];
      const t = text_in(texts, entry.slot);
      if (t === null || t === undefined || t === entry.shown) continue;
      set_text(entry.element, t);
      entry.shown = t;
    }
  }

  let ticking = null;
  function follow_visibility() {
    if (doc.visibilityState === 'hidden') {
      if (ticking !== null) timers.clearInterval(ticking);
      ticking = null;
    } else if (ticking === null) {
      tick();
      ticking = timers.setInterval(tick, TICK_MS);
    }
  }

  return {
    // Called before each render: the screens register what they draw anew.
    forget: () => {
      live.clear();
      entries = [];
    },
    // shown: the text the element was drawn with.
    register: (key, element, shown = element.textContent) => {
      const slot = slot_of(key);
      if (slot === null) return element;
      const entry = live.get(key);
      if (entry) {
        entry.element = element;
        entry.shown = shown;
      } else {
        const added = { element, slot, shown };
        live.set(key, added);
        entries.push(added);
      }
      return element;
    },
    tick,
    start() {
      follow_visibility();
      doc.addEventListener('visibilitychange', follow_visibility);
    },
  };
}
