import { fileURLToPath, URL } from 'node:url'
import { resolve } from 'node:path'
import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

// Builds that expose test hooks (`window.__PLAYBACK__` and the like): the headless Chromium
// build ("uitest") and the bundle the app embeds for its end-to-end tests ("apptest"). A
// production build has none of their code; Vitest runs without a window and needs none.
const TEST_MODES = ['uitest', 'apptest']

export default defineConfig(({ mode }) => ({
  plugins: [vue()],
  resolve: {
    alias: [
      { find: '@', replacement: fileURLToPath(new URL('./src', import.meta.url)) },
      // PouchDB expects Node's EventEmitter; the browser build takes the npm copy.
      { find: 'events', replacement: 'events' },
      // PouchDB hashes every document it writes; the page's MD5 is faster (same digests).
      {
        find: /^pouchdb-md5$/,
        replacement: fileURLToPath(new URL('./src/services/db/pouch-md5.ts', import.meta.url)),
      },
    ],
  },
  define: { global: 'globalThis', __TEST_HOOKS__: JSON.stringify(TEST_MODES.includes(mode)) },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  clearScreen: false,
  esbuild: { charset: 'ascii' },
  build: {
    target: 'es2022',
    chunkSizeWarningLimit: 2000,
    rollupOptions: {
      input: {
        index: resolve(__dirname, 'index.html'),
        splashscreen: resolve(__dirname, 'splashscreen.html'),
      },
    },
  },
  test: {
    // Every *.test.ts under tests/ runs; the browser tests (tests/ui, *.mjs) have their own runner.
    include: ['tests/**/*.test.ts'],
    environment: 'node',
    setupFiles: ['tests/unit/setup.ts'],
    testTimeout: 20000,
  },
}))
