// An authorisation finished in the browser comes back as a deep link. The settings page
// listens from before it is drawn until it is left, and a link is taken only while the
// authorisation it answers was started here and is still waiting: a link that arrives
// unasked, or twice, changes nothing.
import { onBeforeMount, onBeforeUnmount } from 'vue'
import { listen, type UnlistenFn } from '../../host'

export interface AuthCallback {
  /** Marks the authorisation as started: the next matching link is taken. */
  begin(): void
  /** The authorisation could not be started after all. */
  cancel(): void
  readonly pending: boolean
}

/**
 * @param prefix the link this authorisation ends with, e.g. "orvalin://authorized_aliyun_drive"
 * @param handle runs with the link; resolving true means it was taken and ends the wait
 */
export function useAuthCallback(
  prefix: string,
  handle: (link: string) => Promise<boolean> | boolean,
): AuthCallback {
  let pending = false
  let unlisten: UnlistenFn | null = null

  onBeforeMount(() => {
    unlisten = listen('deep-link://new-url', (e) => {
      const link = Array.isArray(e.payload) ? e.payload[0] : undefined
      if (!pending || typeof link !== 'string' || !link.startsWith(prefix)) return
      pending = false
      void Promise.resolve(handle(link)).then(
        (taken) => {
          if (!taken) pending = true
        },
        () => {
          pending = true
        },
      )
    })
  })
  onBeforeUnmount(() => {
    unlisten?.()
    unlisten = null
    pending = false
  })

  return {
    begin: () => {
      pending = true
    },
    cancel: () => {
      pending = false
    },
    get pending() {
      return pending
    },
  }
}
