// A component kept out of the start-up page: its chunk is fetched, and the component made
// available for mounting, only when the user first asks for what it shows.
import { markRaw, nextTick, shallowRef, type Component, type ShallowRef } from 'vue'
import { loadOnce } from '../utils/load-once'

export interface LazyComponent {
  /** Null until loaded; the template mounts it from then on (`<component :is>`). */
  readonly component: ShallowRef<Component | null>
  /** Loads it once, however many callers ask at once; resolves once it has been mounted. */
  load(): Promise<void>
}

export function lazyComponent(loader: () => Promise<{ default: Component }>): LazyComponent {
  const component = shallowRef<Component | null>(null)
  return {
    component,
    // A failed fetch is tried again at the next request.
    load: loadOnce(async () => {
      component.value = markRaw((await loader()).default)
      await nextTick()
    }),
  }
}
