// Failures nobody caught: a rejected promise no one awaited, an exception in an event
// handler, an error inside a Vue component. Without this they reach only the console of a
// web view that no user ever opens.
import type { App } from 'vue'
import { logger } from './host'

const log = logger('uncaught')

export function reportUncaughtErrors(target: Pick<Window, 'addEventListener'> = window): void {
  target.addEventListener('unhandledrejection', (ev) => {
    log.failure('未处理的异步错误', (ev as PromiseRejectionEvent).reason, 'error')
  })
  target.addEventListener('error', (ev) => {
    const e = ev as ErrorEvent
    log.failure('未捕获的错误', e.error ?? e.message, 'error')
  })
}

export function reportVueErrors(app: App): void {
  app.config.errorHandler = (err, _instance, info) => {
    log.failure(`界面错误（${info}）`, err, 'error')
  }
}
