// The debounced "search" call: one pending timer, replaced by every change of the box.
import { find_query } from './quick_input.js';

export const SEARCH_DELAY_MS = 250;

const is_search_body = (answer) =>
  answer !== null &&
  typeof answer === 'object' &&
  !Array.isArray(answer) &&
  typeof answer.read === 'string';

// deps: state, invoke, say(error), redraw, error_toast, timers (setTimeout/clearTimeout).
// Returns schedule_search(), with schedule_search.cancel() for a box that was cleared.
export function make_search_scheduler({
  state,
  invoke,
  say,
  redraw,
  error_toast,
  timers = globalThis,
}) {
  let pending = null;
  const cancel = () => {
    if (pending !== null) timers.clearTimeout(pending);
    pending = null;
  };
  function schedule_search() {
    cancel();
    const q = find_query(state.searchText);
    if (q === '' || state.searchReply?.query === q) return;
    pending = timers.setTimeout(async () => {
      pending = null;
      const failed = (err) => {
        // Remembered as no match only while the box still asks it, so it is not asked again;
        // the failure is said whatever the box holds now.
        if (find_query(state.searchText) === q) {
          state.searchReply = { read: 'words', exact: null, tickets: [], query: q };
        }
        say(error_toast(err));
      };
      try {
        const answer = await invoke('search', { query: q });
        if (is_search_body(answer)) {
          if (find_query(state.searchText) === q) state.searchReply = { ...answer, query: q };
        } else if (state.searchReply?.query !== q) {
          // Anything but the service's body would read as "no ticket for that link": it is not
          // kept, and the search failed. A late one for a query answered meanwhile (an older
          // call's stand-in) changes nothing.
          failed('');
        }
      } catch (err) {
        failed(err);
      }
      redraw();
    }, SEARCH_DELAY_MS);
  }
  schedule_search.cancel = cancel;
  return schedule_search;
}
