// The start-up trim: when the cache folder outgrew its limit, the smallest audio cache files
// go first, as many as the excess is worth in average-sized files.
import { fs, logger, path } from '../../host'
import { GiB } from '../../models/constants'
import type { Config } from '../../models/config'
import { audioCacheFolder, cacheRoot } from './cache-paths'

const log = logger('cache-cleaner.ts')

export class CacheCleaner {
  constructor(private readonly config: () => Pick<Config, 'cache.cacheMode' | 'cache.limit'>) {}

  async cleanCache(): Promise<void> {
    const config = this.config()
    const limitGiB = config['cache.limit']
    if (config['cache.cacheMode'] === 'LIMITLESS' || limitGiB === null || limitGiB === undefined) {
      log.info('不需要清理缓存')
      return
    }
    const limit = limitGiB * GiB
    const root = await cacheRoot()
    if (!(await fs.exists(root))) {
      log.info('缓存不存在，不需要清理')
      return
    }
    const total = await fs.size(root)
    if (total <= limit) {
      log.info('缓存未超限，不需要清理')
      return
    }
    const audios = await audioCacheFolder()
    if (!(await fs.exists(audios))) {
      log.info('音频缓存不存在，不需要清理')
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
    log.info(`缓存超过限制，需清理：${excess}`)
    const removals: Promise<unknown>[] = []
    for (let i = 0; i < excess && i < count; i++) {
      removals.push(fs.remove(entries[i].file, true).catch(() => undefined))
    }
    await Promise.all(removals)
  }
}
