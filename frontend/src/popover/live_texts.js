// The one-second tick: computes and rewrites only the texts that move with the clock
// (registered by the screens under a key), never the whole panel, and rests while the page is hidden, so a hidden popover costs no
// wake-ups; shown again, its texts catch up at once.
import { set_text } from './render.js';
import { build_live_texts } from './panel_model.js';

const TICK_MS = 1000;

// A registered text's value in the live texts: a row registers only while it runs.
function text_for(texts, key) {
  if (key === 'clock' || key === 'mini-clock' || key.startsWith('row:')) return texts.running;
  if (key === 'week' || key === 'mini-week') return texts.week;
  if (key === 'week-note') return texts.weekNote;
  if (key.startsWith('sum:')) return texts.sums[key.slice('sum:'.length)] ?? null;
  return null;
}

// deps: { doc, state, now, timers }
export function make_live_texts({ doc, state, now, timers }) {
  const live = new Map();

  function tick() {
    const s = state.lastSnapshot;
    if (!s || s.phase !== 'ready' || doc.visibilityState === 'hidden') return;
    const texts = build_live_texts(s, now());
    if (!texts) return;
    for (const [key, element] of live) {
      const t = text_for(texts, key);
      if (t !== null && t !== undefined) set_text(element, t);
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
    forget: () => live.clear(),
    register: (key, element) => {
      live.set(key, element);
      return element;
    },
    tick,
    start() {
      follow_visibility();
      doc.addEventListener('visibilitychange', follow_visibility);
    },
  };
}
