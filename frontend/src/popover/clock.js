// Reading the service's clocks at a local moment, corrected to the service's time.
import { finite, parse_instant } from './format.js';

export function clock_value(clock, asOf, serviceNow) {
  const ms = finite(clock?.ms);
  const rate = finite(clock?.rate);
  const resetsAt = parse_instant(clock?.resetsAt);
  if (resetsAt !== null && serviceNow >= resetsAt) return Math.max(0, rate * (serviceNow - resetsAt));
  return Math.max(0, ms + rate * (serviceNow - finite(asOf)));
}

export function server_clock(view, receivedAt) {
  const asOf = parse_instant(view?.asOf) ?? 0;
  const offset = finite(receivedAt) - asOf;
  const serverNow = (localNow) => finite(localNow) - offset;
  return {
    serverNow,
    read: (clock, localNow) => clock_value(clock, asOf, serverNow(localNow)),
  };
}
