// The state the program hands in with the page (a JSON block in its head), so that the first
// frame needs no round trip over the bridge; null when there is none or it can't be read.
export function handed_state(doc) {
  const block = doc.getElementById('kelpa-first-state');
  if (!block) return null;
  try {
    const state = JSON.parse(block.textContent);
    return state && typeof state === 'object' ? state : null;
  } catch {
    return null;
  }
}
