// The shared set-up of the end-to-end test files.
import { afterAll, afterEach, beforeAll, expect } from 'vitest';
import { open_browser, open_page, serve_dist } from './harness.js';

// One server and one browser for a test file (or a describe block). `open` loads a page and
// waits for `ready`; when the test ends, that page must have had no console error, page error or
// policy violation. browserOptions: those of open_browser.
export function page_suite(browserOptions = {}) {
  let server;
  let browser;
  let current = null;
  beforeAll(async () => {
    server = await serve_dist();
    browser = await open_browser(browserOptions);
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });
  afterEach(async () => {
    if (!current) return;
    const errors = await current.check();
    await current.page.close();
    current = null;
    expect(errors).toEqual([]);
  });
  return {
    async open(path, initialSnapshot, ready, options = {}) {
      current = await open_page(browser, server.origin, path, initialSnapshot, options);
      await current.page.locator(ready).first().waitFor();
      return current.page;
    },
  };
}
