// Pieces several screens share.
import { make_element, make_icon, mark_url, set_style_property } from '../../shared/tokens.js';
import { DRAG_REGION } from '../../shared/bridge.js';
import { card_art_url } from '../cards.js';
import { key_caps } from '../accelerator.js';

export const drag = { [DRAG_REGION]: true };

export function icon_button(icon, label, action, extraClasses = '', extra = {}) {
  return make_element(
    'button',
    { type: 'button', class: extraClasses ? `icon-button ${extraClasses}` : 'icon-button',
      'aria-label': label, title: label, onclick: action, ...extra },
    make_icon(icon),
  );
}

export function FaceBadge(model, kind) {
  const card = card_art_url(model?.face);
  return make_element(
    'span',
    { class: `face ${kind}${card ? '' : ' plain'}`, 'aria-hidden': 'true', ...drag },
    make_element('img', { alt: '', src: card ?? mark_url, ...drag }),
  );
}

export function ShortcutKeys(accelerator) {
  return make_element(
    'span',
    { class: 'keys', 'aria-hidden': 'true' },
    ...key_caps(accelerator).map((cap) => make_element('kbd', { class: 'key' }, cap)),
  );
}

export function UpdateBanner(ui) {
  const update = ui.snapshot.update;
  if (update === null || update === undefined || update === '') return null;
  return make_element(
    'div',
    { class: 'banner update', role: 'status' },
    make_element('span', {}, `Kelpa Timer ${update} is ready`),
    make_element(
      'button',
      { type: 'button', class: 'primary small', disabled: ui.guard.busy,
        onclick: () => ui.act(() => ui.invoke('install_update', {})) },
      'Restart to update',
    ),
  );
}

const fraction = (n) => String(Math.min(1, Math.max(0, Number.isFinite(n) ? n : 0)));

export function ProgressBar(fill, pace, over) {
  return make_element(
    'span',
    { class: over ? 'bar over' : 'bar', 'aria-hidden': 'true' },
    set_style_property(make_element('span', { class: 'bar-fill' }), '--fraction', fraction(fill)),
    pace !== null && pace !== undefined
      && set_style_property(
        make_element('span', { class: 'bar-pace', title: 'Pace: where an even week would be by now' }),
        '--fraction', fraction(pace),
      ),
  );
}
