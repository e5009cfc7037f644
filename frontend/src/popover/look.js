// The page-root look attributes, written only when they change.

const THEMES = new Set(['moonlit', 'sakura', 'bamboo', 'sumi']);
const SHADES = new Set(['ink', 'slate']);

export function look_attributes(look, prefersDark) {
  if (look?.name === 'sleek') {
    const mode =
      look.mode === 'light' || look.mode === 'dark' ? look.mode : prefersDark ? 'dark' : 'light';
    return { 'data-look': 'sleek', 'data-mode': mode, 'data-theme': null, 'data-shade': null };
  }
  return {
    'data-look': null,
    'data-mode': null,
    'data-theme': THEMES.has(look?.theme) ? look.theme : null,
    'data-shade': SHADES.has(look?.shade) ? look.shade : null,
  };
}

// Returns apply_look(look): remembers the look and follows the system scheme from the first call.
export function make_look_applier(root, matchMedia) {
  let remembered = null;
  let query = null;
  const write = () => {
    const attrs = look_attributes(remembered, Boolean(query?.matches));
    for (const [name, value] of Object.entries(attrs)) {
      if (value === null) {
        if (root.hasAttribute(name)) root.removeAttribute(name);
      } else if (root.getAttribute(name) !== value) {
        root.setAttribute(name, value);
      }
    }
  };
  return function apply_look(look) {
    remembered = look ?? null;
    if (!query && matchMedia) {
      query = matchMedia('(prefers-color-scheme: dark)');
      query.addEventListener?.('change', write);
    }
    write();
  };
}
