// Lyric files come in whatever encoding the tool that wrote them used. Each encoding is
// tried strictly, in order: a decoder that meets bytes it cannot read fails instead of
// guessing, so a file in none of them is dropped rather than shown as mojibake.
import { log } from '../../host'

export type LyricEncoding = 'utf-8' | 'gbk' | 'gb18030'

export function decodeStrict(
  bytes: Uint8Array,
  encodings: readonly LyricEncoding[],
  here: string,
): string | null {
  for (const encoding of encodings) {
    try {
      return new TextDecoder(encoding, { fatal: true }).decode(bytes)
    } catch (e) {
      void log.warn(`使用 ${encoding} 解码歌词失败: ${String(e)}`, here)
    }
  }
  return null
}
