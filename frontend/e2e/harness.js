// Serves the built pages on 127.0.0.1 under the program's content security policy and drives
// Debian's Chromium with a fake bridge injected before any page script.
import { createServer } from 'node:http';
import { access, readFile, mkdtemp, mkdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, normalize, extname, resolve } from 'node:path';
import { chromium } from 'playwright-core';

export const CSP = [
  "default-src 'self'",
  "script-src 'self'",
  "style-src 'self'",
  "img-src 'self' data:",
  "font-src 'self'",
  "connect-src 'none'",
  "object-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
  "frame-ancestors 'none'",
].join('; ');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.woff2': 'font/woff2',
};

// What the build wrote (make build, into build/), unless KELPA_FRONTEND_DIST names other files.
export const DIST = resolve(
  process.env.KELPA_FRONTEND_DIST ??
    join(import.meta.dirname, '..', '..', 'build', 'frontend', 'dist'),
);
export const SHOTS = process.env.KELPA_SCREENSHOTS ?? join(tmpdir(), 'kelpa-screenshots');

export async function serve_dist() {
  try {
    await access(join(DIST, 'index.html'));
  } catch {
    throw new Error(
      `no built front end in ${DIST}: run make build, or set KELPA_FRONTEND_DIST to the built files`,
    );
  }
  const server = createServer(async (req, res) => {
    const path = new URL(req.url, 'http://127.0.0.1').pathname;
    if (path === '/favicon.ico') {
      res.writeHead(204).end();
      return;
    }
    const file = normalize(join(DIST, path === '/' ? '/index.html' : path));
    if (!file.startsWith(DIST)) {
      res.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(file);
      const headers = { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' };
      if (extname(file) === '.html') headers['content-security-policy'] = CSP;
      res.writeHead(200, headers).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((ok) => server.close(ok)),
  };
}

const ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export const FIXED_NOW = Date.parse('2026-03-04T10:00:00Z');

// scale: the device pixels per CSS pixel, as on a desktop scaled by 1 or 2.
export async function open_browser({ scale = 1 } = {}) {
  const profile = await mkdtemp(join(tmpdir(), 'kelpa-chromium-'));
  // Chromium keeps its crash reports under ~/.config/chromium whatever its profile: give it a
  // home inside the profile, which goes when the browser does.
  const home = join(profile, 'home');
  await mkdir(home);
  const context = await chromium.launchPersistentContext(join(profile, 'data'), {
    executablePath: '/usr/bin/chromium',
    env: {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_CACHE_HOME: join(home, '.cache'),
    },
    headless: true,
    args: ARGS,
    locale: 'en-US',
    timezoneId: 'UTC',
    viewport: { width: 340, height: 560 },
    deviceScaleFactor: scale,
    colorScheme: 'dark',
    reducedMotion: 'reduce',
  });
  return {
    context,
    close: async () => {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// The fake native side: answers by command, records every call, delivers "timer://state".
function fake_bridge(initial) {
  const fake = {
    calls: [],
    handlers: [],
    answers: {},
    snapshot: initial,
    errors: [],
    deferred: [],
  };
  window.__fake = fake;
  fake.settle = (command, outcome) => {
    const at = fake.deferred.findIndex((d) => d.command === command);
    const [d] = fake.deferred.splice(at, 1);
    if ('error' in outcome) d.fail(outcome.error);
    else d.ok(outcome.value);
  };
  document.addEventListener('securitypolicyviolation', (e) =>
    fake.errors.push(`CSP ${e.violatedDirective} ${e.blockedURI}`),
  );
  fake.emit = (s) => {
    fake.snapshot = s;
    for (const h of fake.handlers) h(JSON.parse(JSON.stringify(s)));
  };
  window.__KELPA_IPC__ = {
    invoke(command, args) {
      fake.calls.push([command, JSON.parse(JSON.stringify(args ?? {}))]);
      if (command === 'snapshot') return Promise.resolve(JSON.parse(JSON.stringify(fake.snapshot)));
      const a = fake.answers[command];
      if (a && 'pending' in a) return new Promise(() => {});
      // Settled later by the test: window.__fake.settle(command, {value} or {error}).
      if (a && 'deferred' in a)
        return new Promise((ok, fail) => {
          fake.deferred.push({ command, ok, fail });
        });
      if (a && 'error' in a) return Promise.reject(a.error);
      return Promise.resolve(a ? a.value : null);
    },
    listen(event, handler) {
      fake.calls.push(['listen', { event }]);
      if (event === 'timer://state') fake.handlers.push(handler);
      return Promise.resolve(() => Promise.resolve());
    },
  };
}

// Opens a page with the fake bridge; errors collects console errors, page errors and CSP reports.
// With timers: true the page's clock stands still and its timers run only when the test moves
// them (page.clock.runFor).
export async function open_page(
  browser,
  origin,
  path,
  initialSnapshot,
  { now = FIXED_NOW, timers = false } = {},
) {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  page.on('pageerror', (e) => errors.push(String(e)));
  if (timers) {
    // Paused at the moment, so nothing fires unless the test runs the clock, however slow the machine.
    const at = now ?? FIXED_NOW;
    await page.clock.install({ time: new Date(at - 10_000) });
    await page.clock.pauseAt(new Date(at));
  } else if (now !== null) await page.clock.setFixedTime(new Date(now));
  await page.addInitScript(fake_bridge, initialSnapshot ?? null);
  await page.goto(origin + path);
  const check = async () => {
    const reported = await page.evaluate(() => window.__fake?.errors ?? []).catch(() => []);
    return [...errors, ...reported];
  };
  return { page, check };
}

export async function screenshot(page, name) {
  await mkdir(SHOTS, { recursive: true });
  await page.screenshot({ path: join(SHOTS, `${name}.png`) });
}

export const calls = (page) => page.evaluate(() => window.__fake.calls);
export const answer = (page, command, a) =>
  page.evaluate(
    ([c, v]) => {
      window.__fake.answers[c] = v;
    },
    [command, a],
  );
export const emit = (page, s) => page.evaluate((v) => window.__fake.emit(v), s);
