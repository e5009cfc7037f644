import { defineConfig } from 'vitest/config';

// make test stretches real-clock limits on a busy machine by this factor.
const scale = Number(process.env.KELPA_TEST_TIME_SCALE) || 1;

export default defineConfig({
  test: {
    include: ['tests/**/*.test.js'],
    environment: 'node',
    testTimeout: 5000 * scale,
    env: { TZ: 'UTC' },
  },
});
