// The strip at the popover's bottom edge: dragging it resizes the window, one step a frame;
// a double click gives back the default height. The window's own size shows how a request
// went, so its answer and its failure are left alone.
import { make_element } from '../shared/tokens.js';

const DEFAULT_HEIGHT = 560;

// deps: { win, invoke }. Returns the strip, to be put in the page once.
export function make_resize_strip({ win, invoke }) {
  const strip = make_element('div', {
    class: 'resize',
    'aria-hidden': 'true',
    title: 'Drag to make it taller or shorter',
  });
  const resize = (height, done) => {
    invoke('resize_window', { height, done }).catch(() => {});
  };
  let drag = null;
  strip.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    strip.setPointerCapture?.(event.pointerId);
    const h = win.innerHeight;
    drag = { startY: event.screenY, startHeight: h, target: h, frame: null };
  });
  strip.addEventListener('pointermove', (event) => {
    if (!drag) return;
    drag.target = Math.round(drag.startHeight + event.screenY - drag.startY);
    if (drag.frame === null) {
      const d = drag;
      d.frame = win.requestAnimationFrame(() => {
        if (drag !== d) return;
        d.frame = null;
        resize(d.target, false);
      });
    }
  });
  const end_drag = () => {
    const d = drag;
    if (!d) return;
    drag = null;
    if (d.frame !== null) win.cancelAnimationFrame(d.frame);
    if (d.target !== d.startHeight) resize(d.target, true);
  };
  strip.addEventListener('pointerup', end_drag);
  strip.addEventListener('lostpointercapture', end_drag);
  strip.addEventListener('dblclick', () => resize(DEFAULT_HEIGHT, true));
  return strip;
}
