// A fake native side for the popover page in a desktop test: answers by command, records every
// call (window drags among them), delivers "timer://state" on emit, and keeps page errors.
(() => {
  const fake = {
    calls: [], handlers: [], answers: {}, deferred: [], errors: [],
    snapshot: window.__initialSnapshot ?? null,
  };
  window.__fake = fake;
  const copy = (v) => JSON.parse(JSON.stringify(v ?? null));
  fake.emit = (s) => { fake.snapshot = s; for (const h of fake.handlers) h(copy(s)); };
  fake.settle = (command, outcome) => {
    const at = fake.deferred.findIndex((d) => d.command === command);
    const [d] = fake.deferred.splice(at, 1);
    if ('error' in outcome) d.fail(outcome.error);
    else d.ok(outcome.value);
  };
  window.addEventListener('error', (e) => fake.errors.push(String(e.message)));
  window.addEventListener('unhandledrejection', (e) => fake.errors.push(String(e.reason)));
  document.addEventListener('securitypolicyviolation', (e) => fake.errors.push(`CSP ${e.violatedDirective}`));
  // The fixtures' moment is "now": the page's clock starts there and runs on.
  if (typeof window.__startAt === 'number') {
    const real = Date.now.bind(Date);
    const shift = window.__startAt - real();
    Date.now = () => real() + shift;
  }
  window.__KELPA_IPC__ = {
    invoke(command, args) {
      fake.calls.push([command, copy(args ?? {})]);
      if (command === 'snapshot') return Promise.resolve(copy(fake.snapshot));
      const a = fake.answers[command];
      if (a && 'deferred' in a) return new Promise((ok, fail) => { fake.deferred.push({ command, ok, fail }); });
      if (a && 'error' in a) return Promise.reject(a.error);
      return Promise.resolve(a ? a.value : null);
    },
    listen(event, handler) {
      if (event === 'timer://state') fake.handlers.push(handler);
      return Promise.resolve(() => Promise.resolve());
    },
  };
})();
