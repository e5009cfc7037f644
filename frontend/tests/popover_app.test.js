// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { create_popover } from '../src/popover/app.js';
import { T0, runningTicket, snapshot, ticket, view, STATUSES } from './support/views.js';

let order;
let handlers;
let answers;
let calls;

function fake_native(initial) {
  order = [];
  handlers = [];
  calls = [];
  answers = { snapshot: () => initial };
  return {
    invoke: vi.fn(async (command, args) => {
      order.push(command);
      calls.push([command, args]);
      const a = answers[command];
      if (typeof a === 'function') return a(args);
      return a ?? null;
    }),
    listen: vi.fn(async (event, handler) => {
      order.push(`listen ${event}`);
      handlers.push(handler);
      return () => {};
    }),
  };
}

// The page's timers, going through whatever timers the test runs on; they all stop with the
// test, or a toast's or search's timeout could fire into the next test, or after the document
// is gone.
let intervals = [];
let timeouts = [];
const page_timers = {
  setTimeout: (...a) => {
    const id = setTimeout(...a);
    timeouts.push(id);
    return id;
  },
  clearTimeout: (id) => clearTimeout(id),
  setInterval: (...a) => {
    const id = setInterval(...a);
    intervals.push(id);
    return id;
  },
  clearInterval: (id) => clearInterval(id),
};

async function mount(initial, { now = () => T0 } = {}) {
  document.body.innerHTML = '<div id="app"></div>';
  document.documentElement
    .getAttributeNames()
    .forEach((n) => document.documentElement.removeAttribute(n));
  const native = fake_native(initial);
  const popover = create_popover({ document, window, ...native, now, timers: page_timers });
  await popover.start();
  return popover;
}

const emit = (s) => handlers.forEach((h) => h(s));
const key = (k, init = {}, target = document) =>
  target.dispatchEvent(
    new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init }),
  );
const $ = (sel) => document.querySelector(sel);
const named = (label) => document.querySelector(`[aria-label="${label}"]`);
const flush = () => new Promise((ok) => setTimeout(ok, 0));

// Each test's page listens on the shared document and window; take those listeners away after it.
let installed = [];
beforeEach(() => {
  for (const target of [document, window]) {
    const add = target.addEventListener.bind(target);
    vi.spyOn(target, 'addEventListener').mockImplementation((...args) => {
      installed.push([target, ...args]);
      return add(...args);
    });
  }
});
afterEach(() => {
  for (const [target, ...args] of installed) target.removeEventListener(...args);
  installed = [];
  for (const id of intervals) clearInterval(id);
  intervals = [];
  for (const id of timeouts) clearTimeout(id);
  timeouts = [];
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('start-up', () => {
  test('subscribes before it asks for the snapshot, then draws it', async () => {
    await mount(snapshot({ view: view() }));
    expect(order.slice(0, 2)).toEqual(['listen timer://state', 'snapshot']);
    expect($('.current-title').textContent).toBe('Not timing');
    emit(snapshot({ view: view({ running: runningTicket() }) }));
    expect($('.current-title').textContent).toBe('Fix the export');
  });

  test('a state handed in with the page draws before the bridge answers; the answers follow in order', async () => {
    document.body.innerHTML = '<div id="app"></div>';
    const block = document.createElement('script');
    block.type = 'application/json';
    block.id = 'kelpa-first-state';
    block.textContent = JSON.stringify(snapshot({ view: view({ running: runningTicket() }) }));
    document.head.append(block);
    const native = fake_native(null);
    let answer;
    answers.snapshot = () =>
      new Promise((ok) => {
        answer = ok;
      });
    const started = create_popover({
      document,
      window,
      ...native,
      now: () => T0,
      timers: page_timers,
    }).start();
    expect($('.current-title').textContent).toBe('Fix the export');
    await flush();
    expect(order).toEqual(['listen timer://state', 'snapshot']);
    answer(snapshot({ view: view() }));
    await started;
    expect($('.current-title').textContent).toBe('Not timing');
    block.remove();
  });

  test('a failed snapshot leaves the page empty and the keys dead', async () => {
    document.body.innerHTML = '<div id="app"></div>';
    const native = fake_native(null);
    answers.snapshot = () => {
      throw 'no';
    };
    await expect(create_popover({ document, window, ...native }).start()).rejects.toBe('no');
    // A later event does not bring up a page without its tick and keys.
    emit(snapshot({ view: view() }));
    key('Escape');
    expect($('#app').childNodes).toHaveLength(0);
    expect(order).not.toContain('hide');
  });
});

describe('busy guard and toasts', () => {
  test('two quick clicks on ▶ start one timer', async () => {
    await mount(snapshot({ view: view() }));
    let finish;
    answers.start = () =>
      new Promise((ok) => {
        finish = ok;
      });
    named('Time Standup').click();
    named('Time Standup').click();
    expect(named('Time Standup').disabled).toBe(true);
    finish({
      status: 200,
      body: { ok: true, timer: { running: { meeting: { name: 'Standup' } } } },
    });
    await flush();
    expect(calls.filter(([c]) => c === 'start')).toEqual([
      ['start', { target: { meetingId: 'm1' } }],
    ]);
    expect($('.toast').textContent).toBe('Timer started · Standup');
    expect(named('Time Standup').disabled).toBe(false);
  });

  test('an error code becomes its sentence and a sentence is shown unchanged, as text', async () => {
    await mount(snapshot({ view: view() }));
    answers.add_todo = () => Promise.reject('plan_full');
    const box = $('input.search');
    box.value = '/todo order paper';
    box.dispatchEvent(new Event('input'));
    key('Enter', {}, box);
    await flush();
    expect($('.toast.error').textContent).toBe('Today is full: 40 is the most a day holds.');
    expect(box.value).toBe('/todo order paper');
    answers.save_note = () => Promise.reject('<img src=x onerror=alert(1)> went wrong');
    key('Enter', { ctrlKey: true }, box);
    await flush();
    expect($('.toast.error').textContent).toBe('<img src=x onerror=alert(1)> went wrong');
    expect($('.toast img')).toBeNull();
    expect(calls.find(([c]) => c === 'save_note')[1]).toEqual({ body: 'order paper' });
  });

  test('empty quick input calls nothing', async () => {
    await mount(snapshot({ view: view() }));
    const box = $('input.search');
    for (const [text, ctrl, message] of [
      ['/todo', false, 'Write the to-do after /todo.'],
      ['/note  ', false, 'Write the note after /note.'],
      ['', true, 'Write the note first.'],
    ]) {
      box.value = text;
      box.dispatchEvent(new Event('input'));
      key('Enter', { ctrlKey: ctrl }, box);
      expect($('.toast.error').textContent).toBe(message);
    }
    expect(calls.map(([c]) => c)).toEqual(['snapshot']);
  });

  test('an info toast lasts 6 s, an error 10 s, and a new one gets its full time', async () => {
    vi.useFakeTimers();
    const p = await mount(snapshot({ view: view() }));
    p.toasts.say({ tone: 'info', text: 'one' });
    vi.advanceTimersByTime(5000);
    p.toasts.say({ tone: 'error', text: 'two' });
    vi.advanceTimersByTime(9999);
    expect($('.toast').textContent).toBe('two');
    vi.advanceTimersByTime(1);
    expect($('.toast')).toBeNull();
  });
});

describe('what reaches the page', () => {
  test('service texts are text and odd colours never reach a style', async () => {
    const bad = { name: '<b>odd</b>', color: 'red;x:url(y)', role: 'open' };
    const v = view({
      member: { name: '<img src=x>', workspace: '<script>x</script>' },
      running: runningTicket({
        ticket: {
          ...runningTicket().ticket,
          name: '<i>Fix</i>',
          status: bad,
          statuses: [bad, STATUSES[0]],
        },
      }),
    });
    v.plan[0].status = bad;
    await mount(snapshot({ view: v, problem: { kind: 'offline', text: '<u>down</u>' } }));
    named('More').click();
    expect($('.menu-who').textContent).toBe('<img src=x> · <script>x</script>');
    expect(
      [...document.querySelectorAll('#app img, #app script, #app b, #app i, #app u')].filter(
        (e) => !e.closest('.face'),
      ),
    ).toHaveLength(0);
    const styles = [...document.querySelectorAll('[style]')]
      .map((e) => e.getAttribute('style'))
      .join(' ');
    expect(styles).not.toContain('red');
    expect($('.current .status').classList.contains('colored')).toBe(false);
  });
});

describe('live texts', () => {
  test('the tick changes registered texts in place, stops while the page is hidden and catches up when shown', async () => {
    vi.useFakeTimers();
    let t = T0;
    await mount(snapshot({ view: view({ running: runningTicket() }) }), { now: () => t });
    const clockEl = $('.current-clock');
    const rowTime = $('.row-time.live');
    expect(clockEl.textContent).toBe('0:16:40');
    const show = (state) => {
      Object.defineProperty(document, 'visibilityState', { value: state, configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    };
    show('hidden');
    t += 5000;
    vi.advanceTimersByTime(1000);
    expect(clockEl.textContent).toBe('0:16:40');
    expect(vi.getTimerCount()).toBe(0);
    show('visible');
    expect(clockEl.textContent).toBe('0:16:45');
    t += 1000;
    vi.advanceTimersByTime(1000);
    expect($('.current-clock')).toBe(clockEl);
    expect(clockEl.textContent).toBe('0:16:46');
    expect(rowTime.textContent).toBe('0:16:46');
  });
  test('a tick within the minute writes only the two clocks, and each once', async () => {
    vi.useFakeTimers();
    let t = T0;
    await mount(snapshot({ view: view({ running: runningTicket() }) }), { now: () => t });
    const app = document.getElementById('app');
    expect(app.querySelectorAll('.week-text, .group-sum').length).toBeGreaterThan(0);
    const writes = [];
    const seen = new MutationObserver((m) => writes.push(...m));
    seen.observe(app, { subtree: true, childList: true, characterData: true, attributes: true });
    t += 1000;
    vi.advanceTimersByTime(1000);
    await Promise.resolve();
    seen.disconnect();
    // Each clock's text is replaced by one new node, and nothing else is touched.
    const added = new Map();
    for (const w of writes) {
      expect(w.type).toBe('childList');
      const name = w.target.className;
      added.set(name, (added.get(name) ?? 0) + w.addedNodes.length);
    }
    expect(Object.fromEntries(added)).toEqual({ 'current-clock': 1, 'row-time live': 1 });
  });
  test('a state that comes while the page is hidden is drawn when it is shown', async () => {
    await mount(snapshot({ view: view({ running: runningTicket() }) }));
    const show = (state) => {
      Object.defineProperty(document, 'visibilityState', { value: state, configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    };
    show('hidden');
    emit(snapshot({ view: view() }));
    expect($('.current-clock')).not.toBeNull();
    show('visible');
    expect($('.current-clock')).toBeNull();
    expect($('.current').textContent).toContain('Not timing');
  });
  const guided = {
    workdays: ['2026-03-02', '2026-03-03', '2026-03-04', '2026-03-05', '2026-03-06'],
    months: [{ month: '2026-03', inWeek: 5, workdays: 22 }],
    projects: [
      {
        id: 'p1',
        name: 'Atlas',
        tracked: { ms: 3_600_000, rate: 1, resetsAt: null },
        guidedMs: 36_000_000,
        hours: [],
      },
    ],
  };
  // Half a minute short of a new minute, so the sums' minutes change within the step.
  const moving = {
    today: { ms: 5_370_000, rate: 1, resetsAt: null },
    week: { ms: 35_970_000, rate: 1, resetsAt: null },
  };
  test.each([
    ['a running ticket', view({ running: runningTicket(), ...moving })],
    [
      'a running ticket in a guided week',
      view({ running: runningTicket(), weekGuidance: guided, ...moving }),
    ],
    ['the mini bar', view({ running: runningTicket(), ...moving }), { mini: true }],
    ['no timer', view()],
  ])(
    'the tick writes the texts a whole redraw would, a minute on (%s)',
    async (_, v, over = {}) => {
      vi.useFakeTimers();
      let t = T0;
      const popover = await mount(snapshot({ view: v, ...over }), { now: () => t });
      t += 59_000;
      vi.advanceTimersByTime(1000);
      // Texts only: the labels that repeat a clock are not live (they follow the next state event).
      const ticked = document.getElementById('app').textContent;
      popover.render_popover();
      expect(document.getElementById('app').textContent).toBe(ticked);
    },
  );
});

describe('keys', () => {
  test('Escape closes the menu, then clears the search, then hides', async () => {
    vi.useFakeTimers();
    await mount(snapshot({ view: view() }));
    named('More').click();
    const box = $('input.search');
    box.value = 'abc';
    box.dispatchEvent(new Event('input'));
    expect($('.menu')).not.toBeNull();
    key('Escape');
    expect($('.menu')).toBeNull();
    expect(box.value).toBe('abc');
    key('Escape');
    expect(box.value).toBe('');
    expect(order).not.toContain('hide');
    key('Escape');
    expect(order).toContain('hide');
  });

  test.each([
    ['More', 'More'],
    ['Move to', 'Status: in progress. Move it'],
  ])(
    'Escape in the %s menu closes both menus and the picker, and focus goes back to its button',
    async (menu, button) => {
      await mount(snapshot({ view: view({ running: runningTicket() }) }));
      named('Time Order paper: say where its time goes first').click();
      named(button).focus();
      key('ArrowDown', {}, named(button));
      expect(document.activeElement.closest(`[role="menu"][aria-label="${menu}"]`)).not.toBeNull();
      key('Escape', {}, document.activeElement);
      expect(document.querySelector('[role="menu"]')).toBeNull();
      expect(named('Where the time on Order paper goes')).toBeNull();
      expect(document.activeElement).toBe(named(button));
      expect(order).not.toContain('hide');
    },
  );

  test('arrows walk from the search box through the enabled row buttons', async () => {
    await mount(snapshot({ view: view() }));
    const box = $('input.search');
    box.focus();
    key('ArrowUp', {}, box);
    expect(document.activeElement).toBe(box);
    key('ArrowDown', {}, box);
    expect(document.activeElement).toBe(named('Time Standup'));
    key('ArrowDown', {}, document.activeElement);
    expect(document.activeElement).toBe(named('Start a timer on Fix the export'));
  });

  test('shortcut capture: chords without a qualifying modifier wait, a good one is saved', async () => {
    await mount(snapshot({ view: view() }));
    answers.set_shortcut = ({ accelerator }) => accelerator;
    named('More').click();
    $('.menu .with-keys').click();
    expect($('.banner.capture')).not.toBeNull();
    for (const init of [
      { code: 'KeyK', shiftKey: true },
      { code: 'KeyK' },
      { code: 'ControlLeft', ctrlKey: true },
      { code: 'Enter', key: 'Enter', ctrlKey: true },
    ]) {
      key(init.key ?? 'x', init);
    }
    expect(calls.filter(([c]) => c === 'set_shortcut' || c === 'save_note')).toEqual([]);
    key('K', { code: 'KeyK', ctrlKey: true, shiftKey: true });
    await flush();
    expect(calls.find(([c]) => c === 'set_shortcut')[1]).toEqual({
      accelerator: 'CmdOrCtrl+Shift+K',
    });
    expect($('.toast').textContent).toBe('Quick bar shortcut: Ctrl+Shift+K');
    expect($('.banner.capture')).toBeNull();
    named('More').click();
    $('.menu .with-keys').click();
    // A reset (null) answers the default the native side applied.
    answers.set_shortcut = () => 'Alt+Shift+Space';
    [...document.querySelectorAll('.banner.capture button')]
      .find((b) => b.textContent === 'Reset')
      .click();
    await flush();
    expect(calls.at(-1)).toEqual(['set_shortcut', { accelerator: null }]);
    expect($('.toast').textContent).toBe('Quick bar shortcut: Alt+Shift+Space');
  });

  test("a desktop that doesn't answer holds up only the capture row, which says what it waits for", async () => {
    await mount(snapshot({ view: view({ running: runningTicket() }) }));
    let answer;
    answers.set_shortcut = () => new Promise((ok) => (answer = ok));
    answers.stop = () => ({ status: 200 });
    named('More').click();
    $('.menu .with-keys').click();
    key('J', { code: 'KeyJ', ctrlKey: true, altKey: true });
    await flush();
    expect($('.banner.capture .capture-words').textContent).toBe(
      'Waiting for the desktop to take Ctrl+Alt+J for the quick bar…',
    );
    // Another chord while it waits asks nothing more.
    key('K', { code: 'KeyK', ctrlKey: true, altKey: true });
    expect(calls.filter(([c]) => c === 'set_shortcut')).toHaveLength(1);
    const current = [...document.querySelectorAll('.current button')];
    expect(current.length).toBeGreaterThan(0);
    expect(current.filter((b) => b.disabled)).toEqual([]);
    named('Pause').click();
    await flush();
    expect(calls.at(-1)).toEqual(['stop', { pause: true }]);
    answer('CmdOrCtrl+Alt+J');
    await flush();
    expect($('.banner.capture')).toBeNull();
    expect($('.toast').textContent).toBe('Quick bar shortcut: Ctrl+Alt+J');
  });

  test('keys the desktop refused are not shown as the shortcut in effect', async () => {
    await mount(
      snapshot({
        view: view(),
        shortcut: { accelerator: 'CmdOrCtrl+Alt+J', problem: "Kelpa Timer couldn't use it." },
      }),
    );
    named('More').click();
    expect($('.menu .with-keys').getAttribute('aria-label')).toBe('Quick bar shortcut… none');
    expect($('.menu .with-keys kbd')).toBeNull();
    $('.menu .with-keys').click();
    expect($('.banner.capture .capture-now').getAttribute('aria-label')).toBe(
      'Now none · Esc keeps it',
    );
  });

  test('losing the focus ends a capture, and a shortcut problem comes back', async () => {
    await mount(
      snapshot({
        view: view(),
        shortcut: { accelerator: 'Alt+Shift+Space', problem: "Kelpa Timer couldn't use it." },
      }),
    );
    $('.banner button').click();
    expect($('.banner.capture')).not.toBeNull();
    expect(
      [...document.querySelectorAll('.banner span')].some(
        (s) => s.textContent === "Kelpa Timer couldn't use it.",
      ),
    ).toBe(false);
    window.dispatchEvent(new Event('blur'));
    expect($('.banner.capture')).toBeNull();
    expect($('.banner span').textContent).toBe("Kelpa Timer couldn't use it.");
    expect($('.toast')).toBeNull();
  });

  test('a chord the desktop keeps ends the capture with a word, not a shortcut', async () => {
    await mount(snapshot({ view: view() }));
    named('More').click();
    $('.menu .with-keys').click();
    // Super and Alt go down; the window manager takes the rest and the focus with it.
    key('Meta', { code: 'MetaLeft', metaKey: true });
    key('Alt', { code: 'AltLeft', metaKey: true, altKey: true });
    window.dispatchEvent(new Event('blur'));
    expect($('.banner.capture')).toBeNull();
    expect($('.toast').textContent).toBe(
      'The desktop kept that key combination for itself. Pick another shortcut.',
    );
    expect(calls.filter(([c]) => c === 'set_shortcut')).toEqual([]);
  });

  test("the status button's tooltip is gone while its menu is open", async () => {
    await mount(snapshot({ view: view({ running: runningTicket() }) }));
    const button = named('Status: in progress. Move it');
    expect(button.getAttribute('title')).toBe('Move it');
    button.click();
    expect(document.querySelector('[role="menu"][aria-label="Move to"]')).not.toBeNull();
    expect(named('Status: in progress. Move it').hasAttribute('title')).toBe(false);
  });
});

describe('to-do placement', () => {
  test('▶ on a to-do without a place opens the picker; a place is set, then the timer starts', async () => {
    await mount(snapshot({ view: view() }));
    answers.start = () => ({
      status: 200,
      body: { ok: true, timer: { running: { todo: { name: 'Order paper' }, personal: true } } },
    });
    named('Time Order paper: say where its time goes first').click();
    expect(calls.map(([c]) => c)).toEqual(['snapshot']);
    const picker = named('Where the time on Order paper goes');
    [...picker.querySelectorAll('button')].find((b) => b.textContent === 'Support').click();
    expect(named('Where the time on Order paper goes').textContent).toContain(
      'Which project is this Support on?',
    );
    expect([...document.querySelectorAll('.picks button')].map((b) => b.textContent)).not.toContain(
      'No project',
    );
    [...document.querySelectorAll('.picks button')]
      .find((b) => b.textContent === 'Personal')
      .click();
    await flush();
    expect(calls.slice(1)).toEqual([
      ['set_todo_time', { id: 'd1', timeFor: { kind: 'personal' } }],
      ['start', { target: { todoId: 'd1' } }],
    ]);
    expect($('.toast').textContent).toBe('Timer started · Order paper · personal, only for you');
  });

  test('a paused project only raises its notice', async () => {
    await mount(snapshot({ view: view() }));
    named('Time Order paper: say where its time goes first').click();
    [...document.querySelectorAll('.chips button')]
      .find((b) => b.textContent === 'Research')
      .click();
    [...document.querySelectorAll('.picks button')]
      .find((b) => b.textContent === 'Borealis')
      .click();
    expect(calls.map(([c]) => c)).toEqual(['snapshot']);
    expect($('.toast.error').textContent).toContain('Borealis is');
  });
});

describe('resize strip', () => {
  test('one request per frame while dragging, the final one on release', async () => {
    const frames = [];
    window.requestAnimationFrame = (f) => frames.push(f);
    window.cancelAnimationFrame = () => {};
    Object.defineProperty(window, 'innerHeight', { value: 560, configurable: true });
    await mount(snapshot({ view: view() }));
    const strip = $('.resize');
    const pointer = (type, screenY) =>
      strip.dispatchEvent(new PointerEvent(type, { button: 0, screenY, bubbles: true }));
    pointer('pointerdown', 100);
    pointer('pointermove', 150);
    pointer('pointermove', 220);
    expect(frames).toHaveLength(1);
    frames.shift()();
    pointer('pointerup', 220);
    await flush();
    expect(calls.filter(([c]) => c === 'resize_window').map(([, a]) => a)).toEqual([
      { height: 680, done: false },
      { height: 680, done: true },
    ]);
    pointer('pointerdown', 100);
    pointer('pointerup', 100);
    strip.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    await flush();
    expect(
      calls
        .filter(([c]) => c === 'resize_window')
        .map(([, a]) => a)
        .slice(2),
    ).toEqual([{ height: 560, done: true }]);
  });
});

describe('commands whose results are ignored', () => {
  const strip = (type, init = {}) =>
    $('.resize').dispatchEvent(new PointerEvent(type, { button: 0, bubbles: true, ...init }));
  test.each([
    [
      'resize_window',
      'a drag of the resize strip',
      () => {
        Object.defineProperty(window, 'innerHeight', { value: 560, configurable: true });
        strip('pointerdown', { screenY: 100 });
        strip('pointermove', { screenY: 160 });
        strip('pointerup', { screenY: 160 });
      },
    ],
    [
      'resize_window',
      'a double click on the resize strip',
      () => $('.resize').dispatchEvent(new MouseEvent('dblclick', { bubbles: true })),
    ],
    ['hide', 'Escape', () => key('Escape')],
    [
      'quit',
      'Quit in the More menu',
      () => {
        named('More').click();
        [...document.querySelectorAll('.menu button')].at(-1).click();
      },
    ],
    [
      'cancel_sign_in',
      "the gate's Cancel",
      () => {
        emit(snapshot({ phase: 'signingIn' }));
        [...document.querySelectorAll('.gate button')]
          .find((b) => b.textContent === 'Cancel')
          .click();
      },
    ],
  ])('a failed %s after %s shows no toast', async (command, _, act) => {
    vi.spyOn(window, 'requestAnimationFrame').mockReturnValue(0);
    vi.spyOn(window, 'cancelAnimationFrame').mockReturnValue(undefined);
    const popover = await mount(snapshot({ view: view() }));
    answers[command] = () => Promise.reject("Kelpa Timer couldn't do that.");
    act();
    await flush();
    expect(calls.map(([c]) => c)).toContain(command);
    expect(popover.toasts.current).toBeNull();
  });
});

describe('screens', () => {
  const texts = (sel) => [...document.querySelectorAll(sel)].map((e) => e.textContent);

  test.each([
    [
      'signed out in the mini bar',
      snapshot({ mini: true, phase: 'signedOut' }),
      'Kelpa Timer',
      'Sign in to run your timer',
      ['Sign in'],
      ['Open out the timer'],
    ],
    [
      'signing in in the mini bar',
      snapshot({ mini: true, phase: 'signingIn' }),
      'Kelpa Timer',
      'Sign in to run your timer',
      [],
      ['Open out the timer'],
    ],
    [
      'reading in the mini bar',
      snapshot({ mini: true }),
      'Reading your timer…',
      '',
      [],
      ['Open out the timer'],
    ],
    [
      'running in the mini bar',
      snapshot({ mini: true, view: view({ running: runningTicket() }) }),
      'Fix the export',
      'Week 10:00',
      [],
      ['Pause', 'Stop Fix the export', 'Open out the timer'],
    ],
  ])('%s', async (_, s, title, week, buttons, iconButtons) => {
    await mount(s);
    expect($('.mini-title').textContent).toBe(title);
    expect($('.mini-week').textContent).toBe(week);
    expect(texts('.mini > button:not(.icon-button)')).toEqual(buttons);
    expect(
      [...document.querySelectorAll('.mini .icon-button')].map((b) => b.getAttribute('aria-label')),
    ).toEqual(iconButtons);
    expect($('.resize').hidden).toBe(true);
  });

  test('an error toast takes the mini title; an info toast does not', async () => {
    const p = await mount(snapshot({ mini: true, view: view() }));
    p.toasts.say({ tone: 'info', text: 'fine' });
    expect($('.mini-title').textContent).toBe('Not timing');
    p.toasts.say({ tone: 'error', text: 'broke' });
    expect($('.mini-title.trouble').textContent).toBe('broke');
  });

  test.each([
    ['https://kelpa.example:8443', 'Signs in at kelpa.example:8443.'],
    ['not a url', 'Signs in at not a url.'],
  ])('the gate names the server %o', async (server, start) => {
    await mount(snapshot({ phase: 'signedOut', server, update: '0.5.0' }));
    expect(texts('.gate .fine')[0].startsWith(start)).toBe(true);
    expect($('.gate .banner.update span').textContent).toBe('Kelpa Timer 0.5.0 is ready');
    expect($('.resize').hidden).toBe(false);
  });

  test.each([
    [null, 'Reading your timer…', []],
    [{ kind: 'offline', text: 'Kelpa is out of reach.' }, 'Kelpa is out of reach.', ['Try again']],
    [{ kind: 'plan', text: 'No Time on this plan.' }, 'No Time on this plan.', ['Open Kelpa']],
  ])('the reading screen with the problem %o', async (problem, line, buttons) => {
    await mount(snapshot({ problem }));
    expect(texts('.gate p')).toEqual([line]);
    expect(texts('.gate button')).toEqual(buttons);
    if (problem?.kind === 'plan') {
      $('.gate button').click();
      expect(calls.at(-1)).toEqual(['open_link', { url: 'https://kelpa.example' }]);
    }
  });

  test('each draw ends with popover-drawn, after the list is in, counting the whole list', async () => {
    const week = (n) =>
      snapshot({
        view: view({
          weekTickets: Array.from({ length: n }, (_, i) =>
            ticket({ id: `w${i}`, key: `VRX-${i}`, name: `Ticket ${i}` }),
          ),
        }),
      });
    await mount(week(0));
    const seen = [];
    $('#app').addEventListener('popover-drawn', (e) =>
      seen.push([e.detail.entries, document.querySelectorAll('.list .row').length]),
    );
    emit(week(200));
    emit(snapshot({ phase: 'signedOut' }));
    const [[many, drawn], [gate, gate_rows]] = seen;
    expect(many).toBeGreaterThanOrEqual(200);
    expect(drawn).toBeGreaterThan(0);
    expect([gate, gate_rows]).toEqual([0, 0]);
  });

  test('a guided week opens its breakdown with the footnote', async () => {
    const weekGuidance = {
      workdays: [],
      months: [{ month: '2026-03', inWeek: 5, workdays: 22 }],
      projects: [
        {
          id: 'p1',
          name: 'Atlas',
          tracked: { ms: 3_600_000, rate: 0, resetsAt: null },
          guidedMs: 36_000_000,
          hours: [{ month: '2026-03', hours: 40 }],
        },
      ],
    };
    await mount(snapshot({ view: view({ weekGuidance }) }));
    const week = $('button.week');
    expect(week.getAttribute('aria-label')).toBe('This week: 1:00 of 10h guided. Behind · 9h left');
    expect($('.bar-fill').style.getPropertyValue('--fraction')).toBe('0.1');
    week.click();
    expect(texts('.week-project-text')).toEqual(['1:00 / 10h']);
    expect($('.week-projects .fine').textContent).toBe(
      "From your March guidance (40h). This week holds 5 of March's 22 workdays.",
    );
  });
});
