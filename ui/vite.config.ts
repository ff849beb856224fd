import { fileURLToPath, URL } from 'node:url'
import { resolve } from 'node:path'
import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

export default defineConfig({
  plugins: [vue()],
  resolve: {
    alias: {
      '@': fileURLToPath(new URL('./src', import.meta.url)),
      // PouchDB expects Node's EventEmitter; the browser build takes the npm copy.
      events: 'events',
    },
  },
  define: { global: 'globalThis' },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  clearScreen: false,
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
    include: [
      'tests/unit/**/*.test.ts',
      'tests/playback/**/*.test.ts',
      'tests/favorites/**/*.test.ts',
      'tests/settings/**/*.test.ts',
      'tests/detail/**/*.test.ts',
      'tests/scan/**/*.test.ts',
      'tests/library/**/*.test.ts',
      'tests/account/**/*.test.ts',
      'tests/mpris/**/*.test.ts',
      'tests/lyrics/**/*.test.ts',
      'tests/metadata/**/*.test.ts',
    ],
    environment: 'node',
    setupFiles: ['tests/unit/setup.ts'],
    testTimeout: 20000,
  },
})
