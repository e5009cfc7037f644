// What the screens draw with: lit-html templates, updated in place, so the element that shows a
// thing stays the same element across redraws (the search field, a focused or hovered row, the
// scrolled list) and only what changed is written.
import { html, nothing, noChange, render } from 'lit-html';
import { Directive, directive, PartType } from 'lit-html/directive.js';
import { repeat } from 'lit-html/directives/repeat.js';
import { icon_class, icon_path } from '../shared/tokens.js';

export { html, nothing, render, repeat };

// Leaves an absent attribute out.
export const opt = (value) =>
  value === null || value === undefined || value === false ? nothing : value;

// Custom properties go in through the CSSOM: the page's policy refuses style attributes, which
// lit's styleMap writes on its first render.
class CssVars extends Directive {
  constructor(info) {
    super(info);
    if (info.type !== PartType.ELEMENT) throw new Error('css_vars belongs on an element');
  }

  render() {
    return noChange;
  }

  update(part, [vars]) {
    const { style } = part.element;
    for (const [name, value] of Object.entries(vars)) {
      const v = value === null || value === undefined ? '' : String(value);
      if (style.getPropertyValue(name) === v) continue;
      if (v === '') style.removeProperty(name);
      else style.setProperty(name, v);
    }
    return noChange;
  }
}
export const css_vars = directive(CssVars);

// Writes an element's whole text when it differs, as a new text node: the engine that shows
// the popover answers a text node changed in place (the tick's texts every second) with
// messages to and from the program that a replaced node does not cost.
export function set_text(element, t) {
  if (element.textContent !== t) element.textContent = t;
}

// An element whose whole text is `text`, written only when it differs. With a register
// function, the element is handed to it under `key`, so the tick can refresh it alone.
class Text extends Directive {
  constructor(info) {
    super(info);
    if (info.type !== PartType.ELEMENT) throw new Error('text_of belongs on an element');
  }

  render() {
    return noChange;
  }

  update(part, [text, register, key]) {
    const element = part.element;
    const t = text === null || text === undefined ? '' : String(text);
    set_text(element, t);
    register?.(key, element, t);
    return noChange;
  }
}
export const text_of = directive(Text);

// The same drawing as make_icon.
export function icon(name) {
  return html`<svg viewBox="0 0 24 24" aria-hidden="true" class=${icon_class(name)}><path
    d=${opt(icon_path(name))}></path></svg>`;
}
