// Duration and time-of-day texts. Every input that is not a finite number counts as 0,
// and an instant that cannot be read formats as "".

export function finite(n) {
  return typeof n === 'number' && Number.isFinite(n) ? n : 0;
}

// An instant from a number of milliseconds or an RFC 3339 text; null when unreadable.
export function parse_instant(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string' || value === '') return null;
  const ms = Date.parse(value);
  return Number.isFinite(ms) ? ms : null;
}

const two = (n) => String(n).padStart(2, '0');

export function format_clock(ms) {
  const s = Math.max(0, Math.floor(finite(ms) / 1000));
  return `${Math.floor(s / 3600)}:${two(Math.floor(s / 60) % 60)}:${two(s % 60)}`;
}

export function format_short(ms) {
  const m = Math.floor(finite(ms) / 60000);
  if (m < 1) return '<1m';
  if (m < 60) return `${m}m`;
  const h = Math.floor(m / 60);
  return m % 60 === 0 ? `${h}h` : `${h}h ${m % 60}m`;
}

export function format_hm(ms) {
  const m = Math.max(0, Math.floor(finite(ms) / 60000));
  return `${Math.floor(m / 60)}:${two(m % 60)}`;
}

const QUARTERS = ['', '¼', '½', '¾'];

export function format_quarter_hours(hours) {
  const q = Math.max(0, Math.floor(finite(hours) * 4 + 0.5));
  const whole = Math.floor(q / 4);
  const fraction = QUARTERS[q % 4];
  return `${whole === 0 && fraction ? '' : whole}${fraction}h`;
}

// Building a formatter costs far more than using one, and a redraw formats two times per
// meeting: one formatter per locale is kept. It reads wall-clock time in UTC, and the local
// offset comes from Date at each instant, so a time zone changed while the page runs (or a
// daylight-saving change) still shows the local time.
const clock_formats = new Map();

function clock_format(locale) {
  const key = locale ?? '';
  let format = clock_formats.get(key);
  if (format === undefined) {
    format = new Intl.DateTimeFormat(locale, {
      hour: 'numeric',
      minute: '2-digit',
      timeZone: 'UTC',
    });
    clock_formats.set(key, format);
  }
  return format;
}

export function format_time_of_day(instant, locale) {
  const ms = parse_instant(instant);
  if (ms === null) return '';
  const wall = ms - new Date(ms).getTimezoneOffset() * 60_000;
  return Number.isFinite(wall) ? clock_format(locale).format(wall) : '';
}

const MARKER = /\s?[AP]\.?M\.?$/i;

export function format_time_range(start, end, locale) {
  let a = format_time_of_day(start, locale);
  const b = format_time_of_day(end, locale);
  const marker = b.match(MARKER);
  if (marker && a.endsWith(marker[0])) a = a.slice(0, a.length - marker[0].length);
  return `${a} – ${b}`;
}

const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const MONTHS = [
  'January',
  'February',
  'March',
  'April',
  'May',
  'June',
  'July',
  'August',
  'September',
  'October',
  'November',
  'December',
];

export function weekday_name(day) {
  const ms = Date.parse(`${day}T12:00:00Z`);
  return Number.isFinite(ms) ? WEEKDAYS[new Date(ms).getUTCDay()] : '';
}

export function month_name(month) {
  const text = String(month ?? '');
  const digits = text.slice(5, 7);
  const n = /^\d\d$/.test(digits) ? Number(digits) : 0;
  return n >= 1 && n <= 12 ? MONTHS[n - 1] : text;
}

export function join_dot(a, b) {
  return b ? `${a} · ${b}` : a;
}
