// Reading the service's clocks at a local moment, corrected to the service's time.
import { finite, parse_instant } from './format.js';

// A clock's members as numbers, read once: the tick reads the same clock every second.
export function clock_parts(clock) {
  return {
    ms: finite(clock?.ms),
    rate: finite(clock?.rate),
    resetsAt: parse_instant(clock?.resetsAt),
  };
}

// asOf null (no readable moment for the view): the clock reads as sent, without running on.
export function clock_parts_value({ ms, rate, resetsAt }, asOf, serviceNow) {
  if (resetsAt !== null && serviceNow >= resetsAt)
    return Math.max(0, rate * (serviceNow - resetsAt));
  if (asOf === null) return Math.max(0, ms);
  return Math.max(0, ms + rate * (serviceNow - asOf));
}

export function clock_value(clock, asOf, serviceNow) {
  return clock_parts_value(clock_parts(clock), asOf, serviceNow);
}

// Without both moments there is no offset to correct by: the service's time is taken as the
// local one, and the view's moment falls back on the moment it was stored.
export function server_clock(view, receivedAt) {
  const stored = Number.isFinite(receivedAt) && receivedAt > 0 ? receivedAt : null;
  const made = parse_instant(view?.asOf);
  const asOf = made ?? stored;
  const offset = made !== null && stored !== null ? stored - made : 0;
  const serverNow = (localNow) => finite(localNow) - offset;
  return {
    asOf,
    offset,
    serverNow,
    read: (clock, localNow) => clock_value(clock, asOf, serverNow(localNow)),
  };
}
