// The strip at the popover's bottom edge: dragging it resizes the window, one step a frame;
// a double click gives back the default height.
import { make_element } from '../shared/tokens.js';
import { error_toast } from './toasts.js';

const DEFAULT_HEIGHT = 560;

// deps: { win, invoke, toasts }. Returns the strip, to be put in the page once.
export function make_resize_strip({ win, invoke, toasts }) {
  const strip = make_element('div', {
    class: 'resize',
    'aria-hidden': 'true',
    title: 'Drag to make it taller or shorter',
  });
  const say_failure = (err) => toasts.say(error_toast(err));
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
        // A step that fails is made good by the next one, or by the drag's end.
        invoke('resize_window', { height: d.target, done: false }).catch(() => {});
      });
    }
  });
  const end_drag = () => {
    const d = drag;
    if (!d) return;
    drag = null;
    if (d.frame !== null) win.cancelAnimationFrame(d.frame);
    if (d.target !== d.startHeight) {
      invoke('resize_window', { height: d.target, done: true }).catch(say_failure);
    }
  };
  strip.addEventListener('pointerup', end_drag);
  strip.addEventListener('lostpointercapture', end_drag);
  strip.addEventListener('dblclick', () => {
    invoke('resize_window', { height: DEFAULT_HEIGHT, done: true }).catch(say_failure);
  });
  return strip;
}
