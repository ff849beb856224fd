/// <reference types="vite/client" />
/** True in test builds only (see vite.config.ts): test hooks are compiled in. */
declare const __TEST_HOOKS__: boolean
declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}
declare module 'pouchdb-adapter-indexeddb' {
  const plugin: PouchDB.Plugin
  export default plugin
}
declare module 'pouchdb-md5/lib/index-browser.es.js' {
  export function binaryMd5(data: string | Blob, callback: (base64: string) => void): void
}
