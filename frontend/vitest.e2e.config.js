import { defineConfig } from 'vitest/config';

// make test stretches real-clock limits on a busy machine by this factor.
const scale = Number(process.env.KELPA_TEST_TIME_SCALE) || 1;

export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.js'],
    environment: 'node',
    testTimeout: 30000 * scale,
    hookTimeout: 60000 * scale,
    fileParallelism: false,
  },
});
