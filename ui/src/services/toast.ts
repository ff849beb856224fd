// The component library's toast messages, with its own call shape (`toast(options)`,
// `toast.success(text)`), loaded at the first message: the service, its icons and its
// grouping badge ran their modules at every start for toasts most starts never show.
// Callers stay synchronous; what they ask for before the chunk arrives is shown once it has,
// in the order asked.
import type { App } from 'vue'
import type { ElMessage, MessageOptions } from 'element-plus'
import { loadOnce } from '../utils/load-once'

export type MessageType = 'success' | 'warning' | 'info' | 'error'
export type MessageParams = MessageOptions | string

export interface Toast {
  (params: MessageParams): void
  success(params: MessageParams): void
  warning(params: MessageParams): void
  info(params: MessageParams): void
  error(params: MessageParams): void
}

export interface LazyToast {
  toast: Toast
  /** The application whose context the messages take; they show without one too. */
  bind(app: App): void
}

function typed(type: MessageType, params: MessageParams): MessageOptions {
  return typeof params === 'string' ? { message: params, type } : { ...params, type }
}

export function lazyToast(loader: () => Promise<{ ElMessage: typeof ElMessage }>): LazyToast {
  let app: App | null = null
  let show: typeof ElMessage | null = null
  let bound = false
  const pending: MessageParams[] = []

  function bind(): void {
    if (!app || !show || bound) return
    // Gives the messages the application's context (its z-index and namespace providers).
    app.use(show)
    bound = true
  }

  const service = loadOnce(loader)
  function load(): void {
    void service().then(
      ({ ElMessage }) => {
        show = ElMessage
        bind()
        for (const params of pending.splice(0)) ElMessage(params)
      },
      // Tried again at the next message; the waiting ones go with it.
      () => undefined,
    )
  }

  const toast: Toast = Object.assign(
    (params: MessageParams) => {
      if (show && pending.length === 0) {
        show(params)
        return
      }
      pending.push(params)
      load()
    },
    {
      success: (params: MessageParams) => toast(typed('success', params)),
      warning: (params: MessageParams) => toast(typed('warning', params)),
      info: (params: MessageParams) => toast(typed('info', params)),
      error: (params: MessageParams) => toast(typed('error', params)),
    },
  )

  return {
    toast,
    bind(to: App) {
      app = to
      bind()
    },
  }
}

const shared = lazyToast(() => import('./toast-module'))

export const toast = shared.toast
export const bindToasts = shared.bind
