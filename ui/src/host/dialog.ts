import { invokePlugin } from './bridge'

export type DialogKind = 'info' | 'warning' | 'error'

export const dialog = {
  message: (message: string, opts: { title?: string; kind?: DialogKind; okLabel?: string } = {}) =>
    invokePlugin<null>('dialog', 'message', {
      title: opts.title ?? '',
      message,
      kind: opts.kind ?? 'info',
      okLabel: opts.okLabel ?? null,
    }),
  /** A modal Yes/No question; true for Yes. */
  ask: (
    message: string,
    opts: { title?: string; kind?: DialogKind; okLabel?: string; cancelLabel?: string } = {},
  ) =>
    invokePlugin<boolean>('dialog', 'ask', {
      title: opts.title ?? '',
      message,
      kind: opts.kind ?? 'info',
      okLabel: opts.okLabel ?? null,
      cancelLabel: opts.cancelLabel ?? null,
    }),
  /** A folder or file picker: a path, several paths, or null when cancelled. */
  open: (opts: { title?: string; directory?: boolean; multiple?: boolean } = {}) =>
    invokePlugin<string | string[] | null>('dialog', 'open', {
      title: opts.title ?? '',
      directory: opts.directory ?? false,
      multiple: opts.multiple ?? false,
    }),
}
