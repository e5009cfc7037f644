// Turning a key press into the quick bar's accelerator text, and showing it as key caps.

const NAMED_CODES = {
  Space: 'Space',
  ArrowUp: 'Up',
  ArrowDown: 'Down',
  ArrowLeft: 'Left',
  ArrowRight: 'Right',
  Home: 'Home',
  End: 'End',
  PageUp: 'PageUp',
  PageDown: 'PageDown',
  Insert: 'Insert',
  Delete: 'Delete',
  Backquote: 'Backquote',
  Minus: 'Minus',
  Equal: 'Equal',
  BracketLeft: 'BracketLeft',
  BracketRight: 'BracketRight',
  Backslash: 'Backslash',
  Semicolon: 'Semicolon',
  Quote: 'Quote',
  Comma: 'Comma',
  Period: 'Period',
  Slash: 'Slash',
};

export function key_name(code) {
  if (typeof code !== 'string') return null;
  let m = code.match(/^Key([A-Z])$/);
  if (m) return m[1];
  m = code.match(/^Digit([0-9])$/);
  if (m) return m[1];
  m = code.match(/^F([1-9]|1[0-2])$/);
  if (m) return code;
  return Object.hasOwn(NAMED_CODES, code) ? NAMED_CODES[code] : null;
}

export function build_accelerator(event) {
  const key = key_name(event.code);
  if (!key) return null;
  if (!event.ctrlKey && !event.metaKey && !event.altKey) return null;
  const parts = [];
  if (event.ctrlKey) parts.push('CmdOrCtrl');
  if (event.metaKey) parts.push('Super');
  if (event.altKey) parts.push('Alt');
  if (event.shiftKey) parts.push('Shift');
  parts.push(key);
  return parts.join('+');
}

const CAPS = { CmdOrCtrl: 'Ctrl', Super: 'Super' };

export function key_caps(accelerator) {
  return String(accelerator ?? '')
    .split('+')
    .filter((part) => part !== '')
    .map((part) => (Object.hasOwn(CAPS, part) ? CAPS[part] : part));
}

export function format_accelerator(accelerator) {
  return key_caps(accelerator).join('+');
}

// The snapshot's shortcut that the desktop holds now: none while it refused it.
export function shortcut_in_effect(shortcut) {
  if (!shortcut || shortcut.problem) return '';
  return shortcut.accelerator ?? '';
}
