import { describe, expect, test } from 'vitest';
import { error_toast, start_toast, stop_toast, timer_subject } from '../src/popover/toasts.js';

const ticketTimer = { running: { ticket: { name: 'Fix the export' } } };
const ok = (body) => ({ status: 200, body: { ok: true, timer: ticketTimer, ...body } });
const refused = (status, body) => ({ status, body });

describe('start toasts', () => {
  test.each([
    ['resume', ok({ savedMs: 5000 }), 'resume', 'info', 'Resumed · Fix the export'],
    ['fresh start', ok({}), 'start', 'info', 'Timer started · Fix the export'],
    [
      'switch under a minute',
      ok({ savedMs: 0 }),
      'start',
      'info',
      'Switched timer · under a minute, not kept · Fix the export',
    ],
    [
      'switch with time kept',
      ok({ savedMs: 2_530_000 }),
      'start',
      'info',
      'Switched timer · 0:42:10 saved · Fix the export',
    ],
    [
      'paused for budget with a lead',
      refused(409, { reason: 'paused', projectName: 'Atlas', leadName: 'Mara' }),
      'start',
      'error',
      'Atlas is paused: it reached its monthly budget, so timers on it are stopped. Talk to Mara, the project lead, before doing more.',
    ],
    [
      'paused and held',
      refused(409, { reason: 'paused', held: true }),
      'start',
      'error',
      'This project is on hold: timers on it are stopped for now. Ask an admin before doing more.',
    ],
    [
      'guidance used',
      refused(409, { reason: 'guidance', guidedMs: 45_000_000, projectName: 'Atlas' }),
      'start',
      'error',
      "You've used your 12.5h on Atlas this month. Ask the project's lead for more time before doing more.",
    ],
    [
      'guidance in odd hours',
      refused(409, { reason: 'guidance', guidedMs: 26_400_000, leadName: 'Mara' }),
      'start',
      'error',
      "You've used your 7.33h on This project this month. Ask Mara for more time before doing more.",
    ],
    [
      'needs a project',
      refused(409, { reason: 'needs_project', activityName: ' Support ' }),
      'start',
      'error',
      'Support needs a project. Pick one first.',
    ],
    [
      'never on a project',
      refused(409, { reason: 'no_project', activityName: '' }),
      'start',
      'error',
      'This activity is never on a project.',
    ],
    [
      'no choice',
      refused(409, { reason: 'no_choice' }),
      'start',
      'error',
      'Pick an activity first, or make it personal.',
    ],
    [
      'needs an activity',
      refused(409, { reason: 'needs_activity' }),
      'start',
      'error',
      'Pick an activity first, or make it personal.',
    ],
    [
      'period locked',
      refused(409, { reason: 'locked' }),
      'start',
      'error',
      "You already submitted the pay period that includes today, so it can't take more time. Ask an admin to send it back, or track again when the next period starts.",
    ],
    [
      'period final',
      refused(409, { reason: 'final' }),
      'start',
      'error',
      "The pay period that includes today is approved, so it can't take more time. An admin has to reopen it first.",
    ],
    [
      'plan',
      refused(403, { error: 'plan' }),
      'start',
      'error',
      "Your workspace's plan doesn't include Time.",
    ],
    [
      'busy',
      refused(423, { reason: 'busy' }),
      'start',
      'error',
      'Another timer just started. Try again.',
    ],
    ['other 403', refused(403, {}), 'start', 'error', "You can't time that."],
    [
      'anything else',
      refused(500, null),
      'start',
      'error',
      'The timer could not start. Try again.',
    ],
  ])('%s', (_, answer, mode, tone, text) => {
    expect(start_toast(answer, mode, 'budget')).toEqual({ tone, text });
  });

  test('a resume with nothing paused shows no toast', () => {
    expect(start_toast(refused(409, { reason: 'nothing_paused' }), 'resume', 'budget')).toBeNull();
  });
});

describe('stop toasts', () => {
  const personal = { personal: true };
  test.each([
    [true, null, 0, 'Paused · under a minute, not kept · resume from here'],
    [true, personal, 300_000, 'Paused · 0:05:00 of personal time · resume from here'],
    [true, null, 300_000, 'Paused · 0:05:00 added to your timesheet · resume from here'],
    [false, personal, 0, 'Stopped · under a minute, not kept'],
    [false, personal, 300_000, 'Stopped · 0:05:00 of personal time, kept off your timesheet'],
    [false, null, 3_723_000, 'Stopped · 1:02:03 added to your timesheet'],
  ])('pause %o of %o after %o ms', (pause, running, savedMs, text) => {
    expect(stop_toast({ status: 200, body: { savedMs } }, pause, running)).toEqual({
      tone: 'info',
      text,
    });
  });

  test('failures and missing savedMs', () => {
    expect(stop_toast({ status: 409, body: {} }, true, null).text).toBe(
      'The timer could not pause. Try again.',
    );
    expect(stop_toast({ status: 500, body: null }, false, null).text).toBe(
      'The timer could not stop. Try again.',
    );
    expect(stop_toast({ status: 200, body: {} }, false, null)).toBeNull();
  });
});

describe('subjects and error texts', () => {
  test.each([
    [{ meeting: { name: 'Standup' }, activity: { name: 'x' } }, 'Standup'],
    [
      { activity: { name: 'Support' }, project: { name: 'Atlas' }, todo: { name: 'Reply' } },
      'Reply · Support · Atlas',
    ],
    [{ activity: { name: 'Admin' }, label: 'Invoices' }, 'Invoices · Admin'],
    [{ activity: { name: 'Admin' } }, 'Admin'],
    [{ personal: true, todo: { name: 'Gym' } }, 'Gym · personal, only for you'],
    [{ personal: true }, 'Personal time · only for you'],
    [{ project: { name: 'Atlas' } }, 'Atlas'],
    [{}, 'your timer'],
  ])('subject of %o is %o', (entry, subject) => {
    expect(timer_subject(entry)).toBe(subject);
  });

  test.each([
    ['plan_full', 'Today is full: 40 is the most a day holds.'],
    ["That link isn't Kelpa's.", "That link isn't Kelpa's."],
    ['<img src=x onerror=alert(1)> now', '<img src=x onerror=alert(1)> now'],
    ['weird_code', "That didn't go through. Try again."],
    [{ message: 'an object' }, "That didn't go through. Try again."],
    ['toString', "That didn't go through. Try again."],
  ])('error %o shows %o', (err, text) => {
    expect(error_toast(err)).toEqual({ tone: 'error', text });
  });
});
