import 'fake-indexeddb/auto'

// The IndexedDB adapter sniffs the user agent.
if (!('navigator' in globalThis)) {
  Object.defineProperty(globalThis, 'navigator', { value: { userAgent: 'node' } })
}

// pouchdb-core reads a setting from `self`, which Node lacks.
;(globalThis as Record<string, unknown>).self ??= globalThis
