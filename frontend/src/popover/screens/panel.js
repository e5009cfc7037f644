// The timer panel: header, banners, current timer, week, list and toast, in that order.
import { html, nothing } from '../render.js';
import { UpdateBanner } from './common.js';
import { PanelHeader, ProblemBanners, ShortcutCaptureBanner, Toast } from './header.js';
import { CurrentTimer, WeekSummary } from './current.js';
import { List } from './list.js';

export function TimerPanel(ui, model) {
  return html`<main class="window">${PanelHeader(ui, model)}${ProblemBanners(ui)}${
    ui.state.capturing ? ShortcutCaptureBanner(ui) : nothing
  }${UpdateBanner(ui)}${CurrentTimer(ui, model)}${WeekSummary(ui, model.week)}${List(ui, model)}${Toast(
    ui,
  )}</main>`;
}
