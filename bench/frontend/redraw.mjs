// How long one whole redraw of a 200-row panel and one live-text tick take in Chromium,
// each as a ratio to an empty requestAnimationFrame round measured in the same page.
import { open_browser, open_page, serve_dist } from '../../frontend/e2e/harness.js';
import { runningTicket, snapshot, ticket, view } from '../../frontend/tests/support/views.js';

const ROUNDS = 120;
const WARMUP = 20;

function big_view() {
  const weekTickets = Array.from({ length: 200 }, (_, i) => ticket({
    id: `w${i}`, key: `VRX-${1000 + i}`, name: `Ticket number ${i}`, lastDay: '2026-03-04', totalMs: 60_000 * (i + 1),
  }));
  return view({ plan: [], meetings: [], weekTickets, running: runningTicket({ ticket: { ...runningTicket().ticket, id: 'w7' } }) });
}

// Keeps the page's 1 s tick callable, so one tick can be timed alone, and records the page's
// signal that a draw is done, with the length of its list.
function instrument() {
  document.addEventListener('popover-drawn', (e) => { window.__drawn = e.detail; }, true);
  const original = window.setInterval;
  window.setInterval = (fn, ms, ...rest) => {
    if (ms === 1000) window.__tick = fn;
    return original(fn, ms, ...rest);
  };
}

const server = await serve_dist();
const browser = await open_browser();
try {
  await browser.context.addInitScript(instrument);
  const s = snapshot({ view: big_view(), receivedAt: Date.now() });
  const { page } = await open_page(browser, server.origin, '/index.html', s, { now: null });
  // The list draws only the rows in view: wait for the page to say it drew all 200 entries.
  await page.waitForFunction(() => (window.__drawn?.entries ?? 0) >= 200);
  const result = await page.evaluate(async ({ s, rounds, warmup }) => {
    const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const frame = () => new Promise((ok) => requestAnimationFrame(ok));
    const time = (f) => { const t0 = performance.now(); f(); void document.body.offsetHeight; return performance.now() - t0; };
    const redraws = [];
    const ticks = [];
    const frames = [];
    for (let i = 0; i < rounds + warmup; i++) {
      await frame();
      const r = time(() => window.__fake.emit(s));
      await frame();
      const t = time(() => window.__tick());
      const t0 = performance.now();
      await frame();
      const f = performance.now() - t0;
      if (i >= warmup) { redraws.push(r); ticks.push(t); frames.push(f); }
    }
    return { entries: window.__drawn.entries, rows: document.querySelectorAll('.list .row').length, redraw: median(redraws), tick: median(ticks), frame: median(frames) };
  }, { s, rounds: ROUNDS, warmup: WARMUP });
  const fmt = (ms) => `${ms.toFixed(2)} ms`;
  console.log(`list entries: ${result.entries}, rows drawn: ${result.rows}`);
  console.log(`empty animation frame round: ${fmt(result.frame)} (baseline)`);
  console.log(`whole redraw of the panel:    ${fmt(result.redraw)}  ratio ${(result.redraw / result.frame).toFixed(3)}`);
  console.log(`live-text tick:               ${fmt(result.tick)}  ratio ${(result.tick / result.frame).toFixed(3)}`);
  // Rows for the table of scripts/bench.sh: figure, value, baseline, ratio, goal.
  const row = (figure, ms) => console.log(
    `bench-row\t${figure}\t${ms.toFixed(3)} ms\t${result.frame.toFixed(3)} ms\t${(ms / result.frame).toFixed(3)}\t<= 1x an empty frame`);
  row('Chromium whole redraw of 200 rows', result.redraw);
  row('Chromium live-text tick in 200 rows', result.tick);
} finally {
  await browser.close();
  await server.close();
}
