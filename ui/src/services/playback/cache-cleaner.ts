// The start-up trim: when the cache folder outgrew its limit, the smallest audio cache files
// go first, as many as the excess is worth in average-sized files.
import { fs, log, path } from '../../host'
import { GiB } from '../../models/constants'
import type { Config } from '../../models/config'
import { audioCacheFolder, cacheRoot } from './cache-paths'

const HERE = 'cache-cleaner.ts'

export class CacheCleaner {
  constructor(private readonly config: () => Pick<Config, 'cache.cacheMode' | 'cache.limit'>) {}

  async cleanCache(): Promise<void> {
    const config = this.config()
    const limitGiB = config['cache.limit']
    if (config['cache.cacheMode'] === 'LIMITLESS' || limitGiB === null || limitGiB === undefined) {
      void log.info('不需要清理缓存', HERE)
      return
    }
    const limit = limitGiB * GiB
    const root = await cacheRoot()
    if (!(await fs.exists(root))) {
      void log.info('缓存不存在，不需要清理', HERE)
      return
    }
    const total = await fs.size(root)
    if (total <= limit) {
      void log.info('缓存未超限，不需要清理', HERE)
      return
    }
    const audios = await audioCacheFolder()
    if (!(await fs.exists(audios))) {
      void log.info('音频缓存不存在，不需要清理', HERE)
      return
    }
    const entries = await Promise.all(
      (await fs.readDir(audios)).map(async (e) => {
        const file = path.join(audios, e.name)
        return { file, size: await fs.size(file) }
      }),
    )
    entries.sort((a, b) => a.size - b.size)

    const count = entries.length
    const average = total / count
    const excess = (total - limit) / average
    void log.info(`缓存超过限制，需清理：${excess}`, HERE)
    const removals: Promise<unknown>[] = []
    for (let i = 0; i < excess && i < count; i++) {
      removals.push(fs.remove(entries[i].file, true).catch(() => undefined))
    }
    await Promise.all(removals)
  }
}
