// The DOM toolkit shared by the popover and the offline page. Texts always go in as text
// nodes and inline styles only through set_style_property, so service text never becomes
// markup and the pages stay within a style-src 'self' policy.
import './tokens.css';
import markUrl from '../assets/mark.png';

export const mark_url = markUrl;

const SVG_NS = 'http://www.w3.org/2000/svg';

const icon_paths = {
  pause: 'M6 5h4v14H6zM14 5h4v14h-4z',
  stop: 'M5 5h14v14H5z',
  play: 'M8 5.5v13L18.5 12z',
  more: 'M3.1 12a1.9 1.9 0 1 0 3.8 0a1.9 1.9 0 1 0-3.8 0M10.1 12a1.9 1.9 0 1 0 3.8 0a1.9 1.9 0 1 0-3.8 0M17.1 12a1.9 1.9 0 1 0 3.8 0a1.9 1.9 0 1 0-3.8 0',
  search: 'M4 11a7 7 0 1 0 14 0a7 7 0 1 0-14 0M20 20l-3.5-3.5',
  open: 'M14 4h6v6M20 4l-9 9M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5',
  lock: 'M6 11h12a1 1 0 0 1 1 1v7a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1v-7a1 1 0 0 1 1-1zM8 11V8a4 4 0 0 1 8 0v3',
  check: 'M5 12.5l4.5 4.5L19 7.5',
  up: 'M6 15l6-6l6 6',
  down: 'M7 10l5 5l5-5',
  pin: 'M9 4h6M10 4v6l-3 4h10l-3-4V4M12 14v6',
  fold: 'M5.5 15h13a1.5 1.5 0 0 1 1.5 1.5v2a1.5 1.5 0 0 1-1.5 1.5h-13A1.5 1.5 0 0 1 4 18.5v-2A1.5 1.5 0 0 1 5.5 15zM12 4v7M8.7 8l3.3 3.3L15.3 8',
  grip: 'M7.4 6a1.6 1.6 0 1 0 3.2 0a1.6 1.6 0 1 0-3.2 0M13.4 6a1.6 1.6 0 1 0 3.2 0a1.6 1.6 0 1 0-3.2 0M7.4 12a1.6 1.6 0 1 0 3.2 0a1.6 1.6 0 1 0-3.2 0M13.4 12a1.6 1.6 0 1 0 3.2 0a1.6 1.6 0 1 0-3.2 0M7.4 18a1.6 1.6 0 1 0 3.2 0a1.6 1.6 0 1 0-3.2 0M13.4 18a1.6 1.6 0 1 0 3.2 0a1.6 1.6 0 1 0-3.2 0',
  calendar:
    'M5 5h14a1.5 1.5 0 0 1 1.5 1.5V19a1.5 1.5 0 0 1-1.5 1.5H5A1.5 1.5 0 0 1 3.5 19V6.5A1.5 1.5 0 0 1 5 5zM3.5 10.5h17M8 3v4.5M16 3v4.5',
  clear: 'M7 7l10 10M17 7L7 17',
};

const filled_icons = new Set(['pause', 'stop', 'play', 'more', 'grip']);

export function make_element(tag, attributes = {}, ...children) {
  const element = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes ?? {})) {
    if (value === undefined || value === false) continue;
    if (typeof value === 'function') {
      element.addEventListener(key.slice(2).toLowerCase(), value);
    } else {
      element.setAttribute(key, value === true ? '' : String(value));
    }
  }
  for (const child of children) {
    if (!child) continue;
    element.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return element;
}

export function set_style_property(element, name, value) {
  element.style.setProperty(name, value);
  return element;
}

export const icon_class = (name) => `icon ${filled_icons.has(name) ? 'filled' : 'stroked'}`;
export const icon_path = (name) => (Object.hasOwn(icon_paths, name) ? icon_paths[name] : null);

export function make_icon(name) {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('class', icon_class(name));
  const data = icon_path(name);
  if (data) {
    const path = document.createElementNS(SVG_NS, 'path');
    path.setAttribute('d', data);
    svg.append(path);
  }
  return svg;
}
