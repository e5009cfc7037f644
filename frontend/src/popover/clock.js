// Reading the service's clocks at a local moment, corrected to the service's time.
import { finite, parse_instant } from './format.js';

// asOf null (no readable moment for the view): the clock reads as sent, without running on.
export function clock_value(clock, asOf, serviceNow) {
  const ms = finite(clock?.ms);
  const rate = finite(clock?.rate);
  const resetsAt = parse_instant(clock?.resetsAt);
  if (resetsAt !== null && serviceNow >= resetsAt)
    return Math.max(0, rate * (serviceNow - resetsAt));
  if (asOf === null) return Math.max(0, ms);
  return Math.max(0, ms + rate * (serviceNow - asOf));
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
    serverNow,
    read: (clock, localNow) => clock_value(clock, asOf, serverNow(localNow)),
  };
}
