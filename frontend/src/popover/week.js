// The week's total against its guidance: pace, state, notes and the footnote.
import { clock_parts } from './clock.js';
import {
  finite,
  format_hm,
  format_quarter_hours,
  format_short,
  month_name,
  parse_instant,
} from './format.js';

const TOLERANCE_MS = 60000;
const PACE_SLACK_MS = 3600000;
const HOUR_MS = 3600000;
export const NO_GUIDANCE_NOTE = 'No guidance this week';

// spans: {start, end} instants, one per workday.
export function week_pace_of(spans, serviceNow) {
  if (spans.length === 0) return 1;
  let sum = 0;
  for (let i = 0; i < spans.length; i++) {
    const { start, end } = spans[i];
    sum += Math.min(1, Math.max(0, (serviceNow - start) / Math.max(1, end - start)));
  }
  return sum / spans.length;
}

const workday_spans = (workdays) =>
  workdays.map((day) => ({
    start: parse_instant(day?.start) ?? 0,
    end: parse_instant(day?.end) ?? 0,
  }));

export function week_pace(workdays, serviceNow) {
  if (!Array.isArray(workdays)) return 1;
  return week_pace_of(workday_spans(workdays), serviceNow);
}

export function week_state(tracked, guided, pace) {
  if (tracked > guided + TOLERANCE_MS) return { state: 'over', ms: tracked - guided };
  if (tracked >= guided - TOLERANCE_MS) return { state: 'met', ms: 0 };
  if (tracked >= guided * pace - PACE_SLACK_MS) return { state: 'onPace', ms: guided - tracked };
  return { state: 'behind', ms: guided - tracked };
}

export function week_note({ state, ms }, long) {
  const d = format_short(ms);
  switch (state) {
    case 'over':
      return `${d} over`;
    case 'met':
      return long ? 'Week met' : 'Met';
    case 'onPace':
      return long ? `On pace · ${d} left` : `${d} left`;
    default:
      return long ? `Behind · ${d} left` : `${d} left · behind`;
  }
}

const list = (v) => (Array.isArray(v) ? v : []);

const counted = (m) => Number.isFinite(m?.inWeek) && Number.isFinite(m?.workdays);

function footnote(months, projects) {
  const ms = list(months);
  if (ms.length === 0) return null;
  if (ms.length === 1) {
    const m = ms[0];
    const M = month_name(m?.month);
    const hours = projects
      .map((p) => list(p?.hours).find((h) => h?.month === m?.month))
      .filter((h) => h && finite(h.hours) !== 0)
      .map((h) => format_quarter_hours(finite(h.hours)))
      .join(', ');
    // With no project's hours for the month, empty brackets would say nothing.
    const lead = hours ? `From your ${M} guidance (${hours}).` : `From your ${M} guidance.`;
    return counted(m)
      ? `${lead} This week holds ${m.inWeek} of ${M}'s ${m.workdays} workdays.`
      : lead;
  }
  const names = ms.map((m) => month_name(m?.month));
  const lead = `From your ${names.join(' and ')} guidance.`;
  // A month without its day counts would print "undefined": the sentence is left out instead.
  if (!ms.every(counted)) return lead;
  const holds = ms.map((m, i) => `${m.inWeek} of ${names[i]}'s ${m.workdays} workdays`);
  return `${lead} This week holds ${holds.join(' and ')}.`;
}

// What of the guidance stays as the snapshot has it, read once for the tick: null without
// guidance. The sums run in the projects' order, as in build_week_model.
export function week_guidance_parts(view) {
  const guidance = view?.weekGuidance;
  const projects = list(guidance?.projects);
  if (!guidance || projects.length === 0) return null;
  let guided = 0;
  for (const p of projects) guided += finite(p?.guidedMs);
  return {
    tracked: projects.map((p) => clock_parts(p?.tracked)),
    guided,
    spans: workday_spans(list(guidance.workdays)),
  };
}

export function build_week_model(view, read, serviceNow) {
  const guidance = view?.weekGuidance;
  const projects = list(guidance?.projects);
  if (!guidance || projects.length === 0) {
    return {
      text: format_hm(read(view?.week)),
      guided: null,
      note: NO_GUIDANCE_NOTE,
      tone: 'none',
      fill: 0,
      pace: 0,
      projects: [],
      footnote: null,
    };
  }
  const pace = week_pace(list(guidance.workdays), serviceNow);
  let total = 0;
  let guided = 0;
  const models = projects.map((p) => {
    const t = read(p?.tracked);
    const g = finite(p?.guidedMs);
    total += t;
    guided += g;
    const s = week_state(t, g, pace);
    return {
      id: p?.id,
      name: p?.name,
      text: `${format_hm(t)} / ${format_quarter_hours(g / HOUR_MS)}`,
      note: week_note(s, false),
      tone: s.state,
      fill: g > 0 ? Math.min(1, t / g) : 1,
    };
  });
  const s = week_state(total, guided, pace);
  return {
    text: format_hm(total),
    guided: format_quarter_hours(guided / HOUR_MS),
    note: week_note(s, true),
    tone: s.state,
    fill: guided > 0 ? Math.min(1, total / guided) : 1,
    pace,
    projects: models,
    footnote: footnote(guidance.months, projects),
  };
}
