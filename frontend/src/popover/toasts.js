// The short messages that say what an action did, or why it failed.
import { format_clock, join_dot } from './format.js';
import { project_paused_text } from './rows.js';

export const command_error_texts = {
  plan: "Your workspace's plan doesn't include Today.",
  bad_title: 'Write the to-do first.',
  bad_body: 'Write something first, up to 2,000 characters.',
  plan_full: 'Today is full: 40 is the most a day holds.',
  not_found: "That's gone, or it isn't one you see any more.",
  new_day: "A new day started. Here's today.",
  slow_down: "That's a lot at once. Wait a minute, then try again.",
  not_yours: "It didn't go through: that isn't yours to change.",
  permission: "It didn't go through: you can't move that one.",
  invalid_status:
    "It didn't go through: that status is not available for this list. Open Kelpa to move it.",
  no_token: "It didn't go through: connect your ClickUp account first.",
  rate_limit: 'ClickUp asked for a short break. Try again in a minute.',
  unavailable: "ClickUp didn't answer. Try again in a moment.",
};

// A chord the window manager holds reaches no page: the recording ends when the focus goes.
export const SHORTCUT_KEPT_BY_DESKTOP =
  'The desktop kept that key combination for itself. Pick another shortcut.';

export const info = (text) => ({ tone: 'info', text });
export const error = (text) => ({ tone: 'error', text });

export function error_toast(err) {
  const code = typeof err === 'string' ? err : '';
  if (Object.hasOwn(command_error_texts, code)) return error(command_error_texts[code]);
  if (code.includes(' ')) return error(code);
  return error("That didn't go through. Try again.");
}

const str = (v) => (typeof v === 'string' ? v : null);

export function timer_subject(entry) {
  if (!entry || typeof entry !== 'object') return 'your timer';
  if (entry.meeting) return str(entry.meeting.name) ?? '';
  if (entry.activity) {
    const activity = join_dot(str(entry.activity.name) ?? '', str(entry.project?.name));
    const first = str(entry.todo?.name) ?? str(entry.label);
    return first ? `${first} · ${activity}` : activity;
  }
  if (entry.personal === true) {
    const todo = str(entry.todo?.name);
    return todo ? `${todo} · personal, only for you` : 'Personal time · only for you';
  }
  return (
    str(entry.ticket?.name) ?? str(entry.todo?.name) ?? str(entry.project?.name) ?? 'your timer'
  );
}

const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);

function hours_text(ms) {
  const h = Math.round(((num(ms) ?? 0) / 3600000) * 100) / 100;
  return String(h);
}

function activity_text(body) {
  const name = str(body.activityName)?.trim();
  return name || 'This activity';
}

export function start_toast(answer, mode, notice) {
  const status = answer?.status;
  const body = answer?.body && typeof answer.body === 'object' ? answer.body : {};
  const reason = body.reason;
  if (status === 200 && body.ok === true) {
    const subject = body.timer?.running ? timer_subject(body.timer.running) : 'your timer';
    if (mode === 'resume') return info(`Resumed · ${subject}`);
    const saved = num(body.savedMs);
    if (saved === null) return info(`Timer started · ${subject}`);
    if (saved === 0) return info(`Switched timer · under a minute, not kept · ${subject}`);
    return info(`Switched timer · ${format_clock(saved)} saved · ${subject}`);
  }
  const project = str(body.projectName) ?? 'This project';
  if (status === 409) {
    switch (reason) {
      case 'paused':
        return error(project_paused_text(project, str(body.leadName), notice, body.held === true));
      case 'guidance':
        return error(
          `You've used your ${hours_text(body.guidedMs)}h on ${project} this month. Ask ${str(body.leadName) ?? "the project's lead"} for more time before doing more.`,
        );
      case 'needs_project':
        return error(`${activity_text(body)} needs a project. Pick one first.`);
      case 'no_project':
        return error(`${activity_text(body)} is never on a project.`);
      case 'needs_activity':
      case 'no_choice':
        return error('Pick an activity first, or make it personal.');
      case 'locked':
        return error(
          "You already submitted the pay period that includes today, so it can't take more time. Ask an admin to send it back, or track again when the next period starts.",
        );
      case 'final':
        return error(
          "The pay period that includes today is approved, so it can't take more time. An admin has to reopen it first.",
        );
      default:
        break;
    }
  }
  if (status === 403 && body.error === 'plan')
    return error("Your workspace's plan doesn't include Time.");
  if (reason === 'nothing_paused') return null;
  if (reason === 'busy') return error('Another timer just started. Try again.');
  if (status === 403) return error("You can't time that.");
  return error('The timer could not start. Try again.');
}

export function stop_toast(answer, pause, running) {
  if (answer?.status !== 200) {
    return error(
      pause ? 'The timer could not pause. Try again.' : 'The timer could not stop. Try again.',
    );
  }
  const saved = num(answer.body?.savedMs);
  if (saved === null) return null;
  const time = format_clock(saved);
  const personal = running?.personal === true;
  if (pause) {
    if (saved === 0) return info('Paused · under a minute, not kept · resume from here');
    return info(
      personal
        ? `Paused · ${time} of personal time · resume from here`
        : `Paused · ${time} added to your timesheet · resume from here`,
    );
  }
  if (saved === 0) return info('Stopped · under a minute, not kept');
  return info(
    personal
      ? `Stopped · ${time} of personal time, kept off your timesheet`
      : `Stopped · ${time} added to your timesheet`,
  );
}
