import { make_element, mark_url } from '../shared/tokens.js';
import { read_retry_target, host_label } from './retry_target.js';
import './offline.css';

const RETRY_RESET_MS = 6000;

export function build_offline_card(target, navigate) {
  const button = make_element(
    'button',
    { type: 'button', class: 'primary', disabled: !target },
    'Try again',
  );
  button.addEventListener('click', () => {
    if (!target || button.disabled) return;
    button.disabled = true;
    button.textContent = 'Trying…';
    navigate(target);
    setTimeout(() => {
      button.disabled = false;
      button.textContent = 'Try again';
    }, RETRY_RESET_MS);
  });
  return make_element(
    'main',
    { class: 'offline-card' },
    make_element('img', { src: mark_url, alt: '', class: 'mark', width: '56', height: '56' }),
    make_element('h1', {}, 'Kelpa is out of reach'),
    make_element(
      'p',
      {},
      `${host_label(target)} didn't answer. Check your connection, then try again. Your timer keeps running in the menu bar or the system tray.`,
    ),
    button,
  );
}

const app = document.getElementById('app');
if (app) {
  const target = read_retry_target(window.location.search);
  app.replaceChildren(build_offline_card(target, (url) => window.location.assign(url)));
}
