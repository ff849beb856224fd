// Follows a collection's change feed while the calling component is shown.
import { onBeforeUnmount, onMounted } from 'vue'
import {
  libraryDatabase,
  type ChangeHandle,
  type CollectionKey,
  type DocChange,
} from '../../services/db'
import { serialBatches } from '../../services/live-list'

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
