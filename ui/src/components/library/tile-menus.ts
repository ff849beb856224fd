// The right-click menus of album and artist tiles: one item, "删除", without confirmation.
// Neither deletes the songs of the album or artist.
import { logger, popupMenu, type MenuItem } from '../../host'
import { attempt } from '../../services/notify'

const log = logger('tile-menus.ts')

export interface Removable {
  id: string
  updateTime: number
}

/**
 * The "删除" item: optionally stamps `updateTime` with now, then removes the record and
 * calls `removed` once that succeeded.
 */
export function removeTileEntries<R extends Removable>(
  record: R,
  remove: (record: R) => Promise<void>,
  opts: { touch?: boolean; removed?: (record: R) => void } = {},
): MenuItem[] {
  return [
    {
      id: 'remove',
      text: '删除',
      action: async () => {
        if (opts.touch) record.updateTime = Date.now()
        await remove(record)
        opts.removed?.(record)
      },
    },
  ]
}

/** Shows a tile menu; a failed deletion is logged and shown. Never rejects. */
export function showTileMenu(entries: MenuItem[]): Promise<boolean> {
  return attempt(log, '删除失败', () => popupMenu(entries))
}
