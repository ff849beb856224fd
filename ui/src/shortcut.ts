// The one global shortcut: space toggles play and pause, except while typing.

const TEXT_INPUT_TYPES = new Set([
  'text',
  'search',
  'email',
  'number',
  'password',
  'tel',
  'url',
  'date',
  'datetime-local',
  'month',
  'time',
  'week',
])

export function isTextEntry(el: EventTarget | null): boolean {
  if (!(el instanceof HTMLElement)) return false
  if (el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement) return true
  if (el instanceof HTMLInputElement) return TEXT_INPUT_TYPES.has(el.type)
  return el.isContentEditable
}

const isSpace = (e: KeyboardEvent) => e.code === 'Space' || e.key === ' '

let registered = false

/** Registers the binding once on the whole document; later calls do nothing. */
export function registerPlayPauseShortcut(toggle: () => unknown, doc: Document = document): void {
  if (registered) return
  registered = true
  doc.addEventListener('keydown', (e) => {
    if (!isSpace(e) || isTextEntry(e.target)) return
    // A focused button would take space as a click; the shortcut gets it instead.
    e.preventDefault()
    if (!e.repeat) void toggle()
  })
  doc.addEventListener('keyup', (e) => {
    if (isSpace(e) && !isTextEntry(e.target)) e.preventDefault()
  })
}
