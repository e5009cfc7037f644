// What the search box's text means: a search, "/todo {text}" or "/note {text}".

const COMMAND = /^\s*\/(todo|note)(?:\s([\s\S]*))?$/i;

export function parse_quick_input(text) {
  const value = String(text ?? '');
  const m = value.match(COMMAND);
  if (m) return { kind: m[1].toLowerCase(), text: (m[2] ?? '').trim() };
  return { kind: 'find', query: value };
}

// The trimmed query of a find input, "" for quick commands.
export function find_query(text) {
  const input = parse_quick_input(text);
  return input.kind === 'find' ? input.query.trim() : '';
}

export function matches_search(query, ...texts) {
  const q = String(query ?? '')
    .trim()
    .toLowerCase();
  if (q === '') return true;
  return texts.some((t) => typeof t === 'string' && t.toLowerCase().includes(q));
}
