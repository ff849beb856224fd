// Follows a collection's change feed while the calling component is shown.
import { onBeforeUnmount, onMounted } from 'vue'
import {
  feedRecord,
  libraryDatabase,
  type ChangeHandle,
  type CollectionKey,
  type DocChange,
} from '../../services/db'
import {
  applyMerge,
  serialBatches,
  type DocReader,
  type DocsReader,
} from '../../services/live-list'

export function useLiveFeed(
  key: CollectionKey,
  onBatch: (batch: DocChange[]) => Promise<void> | void,
): void {
  let handle: ChangeHandle | null = null
  const run = serialBatches(async (batch) => {
    await onBatch(batch)
  })
  onMounted(() => {
    // No open database (a page between accounts): nothing to follow.
    if (libraryDatabase.isOpen) handle = libraryDatabase.onChange(key, (batch) => void run(batch))
  })
  onBeforeUnmount(() => {
    handle?.remove()
    handle = null
  })
}

/**
 * Keeps a shown list in step with its collection: changed documents come from the feed
 * when it brought them, otherwise they are read (many at once with `readMany`).
 */
export function useLiveMerge<T extends { id: string }>(
  key: CollectionKey,
  list: T[],
  read: DocReader<T>,
  readMany: DocsReader<T>,
): void {
  useLiveFeed(key, (batch) => applyMerge(list, batch, read, readMany, feedRecord))
}
