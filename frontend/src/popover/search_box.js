// The search box above the list: typing searches (debounced), Enter starts the first row, and
// "/todo", "/note" and Ctrl+Enter file the text instead.
import { make_element } from '../shared/tokens.js';
import { parse_quick_input } from './quick_input.js';
import { make_search_scheduler } from './search_schedule.js';
import { error, error_toast } from './toasts.js';

// deps: { state, invoke, toasts, redraw, timers }. The box is made once and kept across
// redraws, so typing and the input method's state survive them.
export function make_search_box({ state, invoke, toasts, redraw, timers }) {
  const input = make_element('input', {
    type: 'text',
    class: 'search',
    spellcheck: 'false',
    autocomplete: 'off',
  });
  const schedule_search = make_search_scheduler({
    state,
    invoke,
    say: (t) => toasts.say(t),
    redraw,
    error_toast,
    timers,
  });

  function clear() {
    schedule_search.cancel();
    input.value = '';
    state.searchText = '';
    state.searchReply = null;
  }

  // Text still being composed by an input method is not searched for: the box follows it at
  // the composition's end (engines differ on whether an input event comes after it).
  function follow_text(event) {
    if (event.isComposing || input.value === state.searchText) return;
    state.searchText = input.value;
    state.explainedKey = null;
    state.todoPlace = null;
    schedule_search();
    redraw();
  }
  input.addEventListener('input', follow_text);
  input.addEventListener('compositionend', follow_text);

  // actions: the page's actions; first_row(): the first row that can start ({ row, todoTimes })
  // or null.
  function handle_enter({ actions, first_row }) {
    input.addEventListener('keydown', (event) => {
      if (event.defaultPrevented || event.key !== 'Enter' || event.isComposing) return;
      event.preventDefault();
      const quick = parse_quick_input(input.value);
      if (event.ctrlKey) {
        const note = quick.kind === 'find' ? quick.query.trim() : quick.text;
        if (note) actions.save_note_from_box(note);
        else toasts.say(error('Write the note first.'));
        return;
      }
      if (quick.kind === 'todo') {
        if (quick.text) actions.add_todo_from_box(quick.text);
        else toasts.say(error('Write the to-do after /todo.'));
        return;
      }
      if (quick.kind === 'note') {
        if (quick.text) actions.save_note_from_box(quick.text);
        else toasts.say(error('Write the note after /note.'));
        return;
      }
      const first = first_row();
      if (first) actions.run_row_action(first.row, first.todoTimes);
    });
  }

  return { input, clear, handle_enter };
}
