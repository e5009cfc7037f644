// The keys of a menu button and its menu: Enter, Space and ArrowDown open the menu on its first
// item (ArrowUp on its last); in the menu the arrows, Home and End move, and Tab leaves it
// (closing it). Escape is left to the page's keys, which close both menus, the explanation and
// the placement picker at once; the redraw gives focus back to the menu's button. A menu sits
// with its button in one `.menu-anchor`; its items are out of the Tab order.
const ITEMS = '[role="menuitem"], [role="menuitemcheckbox"]';

const items_of = (anchor) => [...anchor.querySelectorAll(ITEMS)].filter((item) => !item.disabled);

// open(): draws the menu open (the redraw is synchronous).
export function menu_button_keydown(open) {
  return (event) => {
    if (!['Enter', ' ', 'ArrowDown', 'ArrowUp'].includes(event.key)) return;
    if (event.defaultPrevented || event.currentTarget.disabled) return;
    event.preventDefault();
    const anchor = event.currentTarget.closest('.menu-anchor');
    if (!anchor.querySelector('[role="menu"]')) open();
    const items = items_of(anchor);
    (event.key === 'ArrowUp' ? items.at(-1) : items[0])?.focus();
  };
}

export function menu_keydown(event) {
  if (event.defaultPrevented) return;
  const anchor = event.currentTarget.closest('.menu-anchor');
  const items = items_of(anchor);
  const at = items.indexOf(event.target);
  let next = null;
  if (event.key === 'ArrowDown') next = at < 0 ? 0 : (at + 1) % items.length;
  else if (event.key === 'ArrowUp') next = at <= 0 ? items.length - 1 : at - 1;
  else if (event.key === 'Home') next = 0;
  else if (event.key === 'End') next = items.length - 1;
  if (next === null || items.length === 0) return;
  event.preventDefault();
  items[next].focus();
}

// Focus that leaves the menu and its button (Tab, a click elsewhere) closes it.
export function menu_focusout(close) {
  return (event) => {
    const anchor = event.currentTarget.closest('.menu-anchor');
    if (event.relatedTarget && !anchor.contains(event.relatedTarget)) close();
  };
}
