// The list's windowed drawing and its scroll anchor. Only the entries in view, plus a margin
// either side, are in the page; the runs left out stand as gaps of their measured (or guessed)
// height, so the scrollbar and the scroll position are those of the whole list. Entries keep
// their keys, so a row that stays in the window keeps its element. Across a draw the first
// visible entry stays where it was on the screen, in every engine alike.
const MARGIN_PX = 480;
const VIEW_GUESS_PX = 600;
const GUESS_PX = { row: 46, head: 30, fold: 34, chips: 64 };

export function make_list_window() {
  const heights = new Map();
  let seen = { top: 0, height: 0 };
  let last = { entries: [], keep: new Set(), drawn: '' };

  const height_of = (entry) => heights.get(entry.key) ?? GUESS_PX[entry.kind] ?? GUESS_PX.row;

  function choose(entries, keep) {
    const wanted = new Set();
    entries.forEach((entry, i) => {
      if (!keep.has(entry.key)) return;
      // The kept entry's neighbours too, so the arrows and Tab find them drawn.
      for (const j of [i - 1, i, i + 1]) if (entries[j]) wanted.add(entries[j].key);
    });
    const lo = seen.top - MARGIN_PX;
    const hi = seen.top + Math.max(seen.height, VIEW_GUESS_PX) + MARGIN_PX;
    const out = [];
    let y = 0;
    let gap = null;
    for (const entry of entries) {
      const h = height_of(entry);
      if ((y + h > lo && y < hi) || wanted.has(entry.key)) {
        if (gap) out.push(gap);
        gap = null;
        out.push(entry);
      } else if (gap) gap.gap += h;
      else gap = { key: `gap:${entry.key}`, kind: 'gap', gap: h };
      y += h;
    }
    if (gap) out.push(gap);
    return out;
  }

  const signature = (picked) => picked.map((e) => `${e.key}:${e.gap ?? ''}`).join('\n');

  // The entries to draw, with gaps ({ kind: 'gap', gap: px }) for the runs left out. `keep`:
  // keys drawn wherever they are (the focused entry).
  function pick(entries, keep) {
    const picked = choose(entries, keep);
    last = { entries, keep, drawn: signature(picked) };
    return picked;
  }

  // After a draw: the drawn entries' heights (each up to the next element, margins included)
  // and where the list is scrolled.
  function measure(list) {
    const children = [...list.children];
    for (let i = 0; i < children.length; i += 1) {
      const key = children[i].dataset?.entry;
      if (!key) continue;
      const top = children[i].getBoundingClientRect().top;
      const next = children[i + 1];
      const bottom = next
        ? next.getBoundingClientRect().top
        : children[i].getBoundingClientRect().bottom;
      heights.set(key, Math.max(0, bottom - top));
    }
    look(list);
  }

  function look(list) {
    seen = { top: list.scrollTop, height: list.clientHeight };
  }

  // Whether the list has scrolled so far that the window must move.
  function moved(list) {
    look(list);
    return signature(choose(last.entries, last.keep)) !== last.drawn;
  }

  // How many entries the last drawn list had, drawn or left out.
  const count = () => last.entries.length;

  return { pick, measure, moved, count };
}

// The first entry in view and its distance from the list's top edge; null at the very top,
// where new entries above are meant to show.
export function take_scroll_anchor(list) {
  if (!list || list.scrollTop <= 0) return null;
  const top = list.getBoundingClientRect().top;
  for (const el of list.children) {
    if (!el.dataset?.entry) continue;
    const r = el.getBoundingClientRect();
    if (r.bottom > top + 1) return { list, key: el.dataset.entry, offset: r.top - top };
  }
  return null;
}

export function keep_scroll_anchor(anchor) {
  if (!anchor || !anchor.list.isConnected) return;
  const el = [...anchor.list.children].find((c) => c.dataset?.entry === anchor.key);
  if (!el) return;
  const now = el.getBoundingClientRect().top - anchor.list.getBoundingClientRect().top;
  const delta = now - anchor.offset;
  if (Math.abs(delta) >= 0.5) anchor.list.scrollTop += delta;
}
