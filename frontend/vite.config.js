import { defineConfig } from 'vite';
import { resolve } from 'node:path';

// Output layout: the two pages at the root, everything else as /assets/{stem}-{hash}.{ext}.
// Entry chunks are named after the page's script, the shared module is its own chunk.
const entryStems = { index: 'popover', offline: 'offline' };

export default defineConfig({
  root: __dirname,
  base: '/',
  publicDir: false,
  build: {
    outDir: process.env.KELPA_FRONTEND_OUT || resolve(__dirname, 'dist'),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    cssCodeSplit: true,
    target: 'es2022',
    rollupOptions: {
      input: {
        index: resolve(__dirname, 'index.html'),
        offline: resolve(__dirname, 'offline.html'),
      },
      output: {
        entryFileNames: (chunk) => `assets/${entryStems[chunk.name] ?? chunk.name}-[hash:8].js`,
        chunkFileNames: 'assets/[name]-[hash:8].js',
        assetFileNames: (asset) =>
          asset.names?.[0] === 'index.css'
            ? 'assets/popover-[hash:8][extname]'
            : 'assets/[name]-[hash:8][extname]',
        manualChunks: (id) => (id.includes('/src/shared/') ? 'tokens' : undefined),
      },
    },
  },
});
