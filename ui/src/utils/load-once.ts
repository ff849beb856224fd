/**
 * `load`, run at the first call and shared by every caller while it lasts. A load that fails
 * is forgotten, so the next call tries again (a chunk that did not arrive, say).
 */
export function loadOnce<T>(load: () => Promise<T>): () => Promise<T> {
  let loading: Promise<T> | null = null
  return () =>
    (loading ??= load().catch((e: unknown) => {
      loading = null
      throw e
    }))
}
