// The one-second tick: rewrites only the texts that move with the clock (registered by the
// screens under a key), and rests while the page is hidden, so a hidden popover costs no
// wake-ups; shown again, its texts catch up at once.
import { set_text } from './render.js';

const TICK_MS = 1000;

// deps: { doc, state, now, timers, model_at }
export function make_live_texts({ doc, state, now, timers, model_at }) {
  const live = new Map();

  function tick() {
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
