import './ui-library'
import './styles/theme.css'
import './styles/icons.css'
import './styles/views.css'
import { startApp } from './startup'
import { logger } from './host'
import { reportUncaughtErrors } from './error-reporting'

reportUncaughtErrors()

async function main() {
  performance.mark('orvalin:script')
  // The UI test build runs in a plain browser: an in-memory host stands in for the real one.
  if (import.meta.env.MODE === 'uitest' && !window.__ORVALIN__) {
    const { installFakeHost } = await import('./host/fake-install')
    installFakeHost()
  }
  await startApp()
  // Test builds only: the hooks end-to-end tests drive the library and the scanner with.
  if (__TEST_HOOKS__) await import('./automation')
}

main().catch((e) => {
  // Start-up stopped: nothing is mounted and readiness is never signalled.
  logger('main.ts').failure('启动失败', e, 'error')
})
