import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vite'

// The benchmark page: the library repositories alone, driven from bench/run.mjs.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: '/bench/',
  define: { global: 'globalThis' },
  build: { outDir: '../dist-bench', emptyOutDir: true, target: 'es2022' },
  logLevel: 'warn',
})
