// Pieces several screens share.
import { mark_url } from '../../shared/tokens.js';
import { card_art_url } from '../cards.js';
import { key_caps } from '../accelerator.js';
import { css_vars, html, icon, nothing, opt } from '../render.js';

// extra: { classes, title, disabled, pressed, expanded, haspopup, keydown }
export function icon_button(name, label, action, extra = {}) {
  return html`<button type="button" class=${extra.classes ? `icon-button ${extra.classes}` : 'icon-button'}
    aria-label=${label} title=${opt(extra.title === undefined ? label : extra.title)}
    ?disabled=${Boolean(extra.disabled)} aria-pressed=${opt(extra.pressed)}
    aria-haspopup=${opt(extra.haspopup)} aria-expanded=${opt(extra.expanded)}
    @click=${action} @keydown=${extra.keydown ?? nothing}>${icon(name)}</button>`;
}

export function FaceBadge(model, kind) {
  const card = card_art_url(model?.face);
  return html`<span class=${`face ${kind}${card ? '' : ' plain'}`} aria-hidden="true" data-drag-region><img
    alt="" src=${card ?? mark_url} data-drag-region></span>`;
}

export function ShortcutKeys(accelerator) {
  return html`<span class="keys" aria-hidden="true">${key_caps(accelerator).map(
    (cap) => html`<kbd class="key">${cap}</kbd>`,
  )}</span>`;
}

export function UpdateBanner(ui) {
  const update = ui.snapshot.update;
  if (update === null || update === undefined || update === '') return nothing;
  return html`<div class="banner update" role="status"><span>Kelpa Timer ${update} is ready</span><button
    type="button" class="primary small" ?disabled=${ui.guard.busy}
    @click=${() => ui.act(() => ui.invoke('install_update', {}))}>Restart to update</button></div>`;
}

const fraction = (n) => String(Math.min(1, Math.max(0, Number.isFinite(n) ? n : 0)));

export function ProgressBar(fill, pace, over, extra = '') {
  return html`<span class=${`${over ? 'bar over' : 'bar'}${extra}`} aria-hidden="true"><span class="bar-fill"
    ${css_vars({ '--fraction': fraction(fill) })}></span>${
      pace !== null && pace !== undefined
        ? html`<span class="bar-pace" title="Pace: where an even week would be by now"
      ${css_vars({ '--fraction': fraction(pace) })}></span>`
        : nothing
    }</span>`;
}
