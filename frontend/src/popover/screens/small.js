// The sign-in gate, the reading screen and the mini bar.
import { make_element, mark_url } from '../../shared/tokens.js';
import { drag, FaceBadge, icon_button, ProgressBar, UpdateBanner } from './common.js';
import { PanelHeader } from './header.js';

function server_host(server) {
  try {
    return new URL(server).host || String(server);
  } catch {
    return String(server ?? '');
  }
}

// The header without a search box over a centred column that starts with the mark and ends
// with the update banner.
function gate_screen(ui, ...children) {
  return make_element(
    'main',
    { class: 'window' },
    PanelHeader(ui, null),
    make_element(
      'div',
      { class: 'gate' },
      make_element('img', { src: mark_url, alt: '', class: 'mark', width: '56', height: '56' }),
      ...children,
      UpdateBanner(ui),
    ),
  );
}

function problem_line(s) {
  return s.problem && make_element('p', { class: 'problem', role: 'alert' }, String(s.problem.text ?? ''));
}

export function SignInGate(ui) {
  const s = ui.snapshot;
  const signingIn = s.phase === 'signingIn';
  return gate_screen(
    ui,
    make_element('h1', {}, signingIn ? 'Finish signing in' : 'Kelpa Timer'),
    make_element('p', {}, signingIn
      ? 'Allow Kelpa Timer in the Kelpa window that opened (or in your browser), then come back: your timer will be here, and in the system tray.'
      : 'Your Kelpa timer, on top of your work: time your tickets and meetings, switch, pause and stop, and keep your week on pace.'),
    problem_line(s),
    signingIn
      ? make_element('button', { type: 'button', class: 'secondary wide',
        onclick: () => { ui.invoke('cancel_sign_in', {}).catch(() => {}); } }, 'Cancel')
      : make_element('button', { type: 'button', class: 'primary wide', disabled: ui.guard.busy,
        onclick: () => ui.act(() => ui.invoke('sign_in', {})) }, 'Sign in with Kelpa'),
    !signingIn && make_element('p', { class: 'fine' },
      `Signs in at ${server_host(s.server)}. It runs your timer and your day, and nothing else: no screenshots, no idle tracking, no recording.`),
    !signingIn && make_element('p', { class: 'fine' },
      'Kelpa Timer waits in the system tray. Its icon brings this window back.'),
  );
}

export function ReadingScreen(ui) {
  const s = ui.snapshot;
  const kind = s.problem?.kind;
  let button = null;
  if (s.problem && (kind === 'plan' || kind === 'closed')) {
    button = make_element('button', { type: 'button', class: 'secondary wide',
      onclick: () => ui.actions.open_link_url(s.server) }, 'Open Kelpa');
  } else if (s.problem) {
    button = make_element('button', { type: 'button', class: 'secondary wide', disabled: ui.guard.busy,
      onclick: () => ui.act(() => ui.invoke('refresh', {})) }, 'Try again');
  }
  return gate_screen(ui, s.problem ? problem_line(s) : make_element('p', {}, 'Reading your timer…'), button);
}

export function MiniBar(ui, model) {
  const s = ui.snapshot;
  const current = model?.current ?? null;
  const kind = current?.kind ?? 'idle';
  const toast = ui.toasts.current;
  const trouble = toast?.tone === 'error';
  const title = trouble ? toast.text
    : current ? current.title : s.phase === 'ready' ? 'Reading your timer…' : 'Kelpa Timer';
  const week = model?.week;
  const busy = ui.guard.busy;
  const a = ui.actions;
  const weekLine = model
    ? make_element(
      'span',
      { class: 'mini-week', ...drag },
      'Week ',
      ui.live('mini-week', make_element('span', { class: week.tone === 'over' ? 'week-text over' : 'week-text' }, week.text)),
      week.guided && ` / ${week.guided}`,
    )
    : make_element('span', { class: 'mini-week', ...drag }, s.phase === 'ready' ? '' : 'Sign in to run your timer');
  const timing = kind === 'running' || kind === 'paused';
  return make_element(
    'main',
    { class: `mini ${kind}`, ...drag },
    FaceBadge(model, kind),
    make_element(
      'span',
      { class: 'mini-text', ...drag },
      make_element('span', { class: trouble ? 'mini-title trouble' : 'mini-title', title, ...drag }, title),
      weekLine,
    ),
    timing && current.clock && ui.live('mini-clock', make_element('span', { class: 'mini-clock', ...drag }, current.clock)),
    kind === 'running' && icon_button('pause', 'Pause', () => a.stop_timer(true), '', { disabled: busy }),
    kind === 'paused' && icon_button('play', current.resumeLabel, () => a.start_timer({ resume: true }, 'resume'), 'go', { disabled: busy }),
    timing && icon_button('stop', current.stopLabel, () => a.stop_timer(false), 'stop', { disabled: busy }),
    s.phase === 'signedOut' && make_element('button', { type: 'button', class: 'primary small', disabled: busy,
      onclick: () => ui.act(() => ui.invoke('sign_in', {})) }, 'Sign in'),
    icon_button('up', 'Open out the timer', () => a.set_mini_mode(false), 'expand', { title: 'Expand' }),
    week?.guided && ProgressBar(week.fill, null, week.tone === 'over'),
  );
}
