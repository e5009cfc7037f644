// The sign-in gate, the reading screen and the mini bar.
import { mark_url } from '../../shared/tokens.js';
import { html, nothing, text_of } from '../render.js';
import { FaceBadge, icon_button, ProgressBar, UpdateBanner } from './common.js';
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
function gate_screen(ui, inside) {
  return html`<main class="window">${PanelHeader(ui, null)}<div class="gate"><img src=${mark_url} alt="" class="mark"
    width="56" height="56">${inside}${UpdateBanner(ui)}</div></main>`;
}

function problem_line(s) {
  return s.problem
    ? html`<p class="problem" role="alert">${String(s.problem.text ?? '')}</p>`
    : nothing;
}

export function SignInGate(ui) {
  const s = ui.snapshot;
  const signingIn = s.phase === 'signingIn';
  const heading = signingIn ? 'Finish signing in' : 'Kelpa Timer';
  const lead = signingIn
    ? 'Allow Kelpa Timer in the Kelpa window that opened (or in your browser), then come back: your timer will be here, and in the system tray.'
    : 'Your Kelpa timer, on top of your work: time your tickets and meetings, switch, pause and stop, and keep your week on pace.';
  const button = signingIn
    ? html`<button type="button" class="secondary wide" @click=${() => ui.actions.cancel_sign_in()}>Cancel</button>`
    : html`<button type="button" class="primary wide" ?disabled=${ui.guard.busy}
      @click=${() => ui.act(() => ui.invoke('sign_in', {}))}>Sign in with Kelpa</button>`;
  const fine = signingIn
    ? nothing
    : html`<p class="fine">${`Signs in at ${server_host(s.server)}. It runs your timer and your day, and nothing else: no screenshots, no idle tracking, no recording.`}</p><p
    class="fine">Kelpa Timer waits in the system tray. Its icon brings this window back.</p>`;
  return gate_screen(ui, html`<h1>${heading}</h1><p>${lead}</p>${problem_line(s)}${button}${fine}`);
}

export function ReadingScreen(ui) {
  const s = ui.snapshot;
  const kind = s.problem?.kind;
  let button = nothing;
  if (s.problem && (kind === 'plan' || kind === 'closed')) {
    button = html`<button type="button" class="secondary wide"
      @click=${() => ui.actions.open_link_url(s.server)}>Open Kelpa</button>`;
  } else if (s.problem) {
    button = html`<button type="button" class="secondary wide" ?disabled=${ui.guard.busy}
      @click=${() => ui.act(() => ui.invoke('refresh', {}))}>Try again</button>`;
  }
  return gate_screen(
    ui,
    html`${s.problem ? problem_line(s) : html`<p>Reading your timer…</p>`}${button}`,
  );
}

export function MiniBar(ui, model) {
  const s = ui.snapshot;
  const current = model?.current ?? null;
  const kind = current?.kind ?? 'idle';
  const toast = ui.toasts.current;
  const trouble = toast?.tone === 'error';
  const title = trouble
    ? toast.text
    : current
      ? current.title
      : s.phase === 'ready'
        ? 'Reading your timer…'
        : 'Kelpa Timer';
  const week = model?.week;
  const busy = ui.guard.busy;
  const a = ui.actions;
  const weekLine = model
    ? html`<span class="mini-week" data-drag-region>Week <span
      class=${week.tone === 'over' ? 'week-text over' : 'week-text'} data-drag-region
      ${text_of(week.text, ui.live, 'mini-week')}></span>${week.guided ? ` / ${week.guided}` : nothing}</span>`
    : html`<span class="mini-week" data-drag-region>${s.phase === 'ready' ? '' : 'Sign in to run your timer'}</span>`;
  const timing = kind === 'running' || kind === 'paused';
  return html`<main class=${`mini ${kind}`} data-drag-region>${FaceBadge(model, kind)}<span class="mini-text"
    data-drag-region><span class=${trouble ? 'mini-title trouble' : 'mini-title'} title=${title}
    data-drag-region>${title}</span>${weekLine}</span>${
      timing && current.clock
        ? html`<span class="mini-clock" data-drag-region ${text_of(current.clock, ui.live, 'mini-clock')}></span>`
        : nothing
    }${
      kind === 'running'
        ? icon_button('pause', 'Pause', () => a.stop_timer(true), { disabled: busy })
        : nothing
    }${
      kind === 'paused'
        ? icon_button(
            'play',
            current.resumeLabel,
            () => a.start_timer({ resume: true }, 'resume'),
            { classes: 'go', disabled: busy },
          )
        : nothing
    }${
      timing
        ? icon_button('stop', current.stopLabel, () => a.stop_timer(false), {
            classes: 'stop',
            disabled: busy,
          })
        : nothing
    }${
      s.phase === 'signedOut'
        ? html`<button type="button" class="primary small" ?disabled=${busy}
      @click=${() => ui.act(() => ui.invoke('sign_in', {}))}>Sign in</button>`
        : nothing
    }${icon_button('up', 'Open out the timer', () => a.unfold_mini_bar(), {
      classes: 'expand',
      title: 'Expand',
    })}${week?.guided ? ProgressBar(week.fill, null, week.tone === 'over') : nothing}</main>`;
}
