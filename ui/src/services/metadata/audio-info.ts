// Splits a file name into a song title and an artist with a language model (DashScope's
// chat completions in compatible mode), guessing the best-known performer when the name
// gives none. Every failure is the one text "data not found".
import type { AudioInfo, AudioInfoService } from './types'
import { answerJson, hostFetch, joinUrl, pick, type HostFetch } from './outside-http'

export const AI_MODEL = 'qwen-plus'
export const DEFAULT_AI_BASE_URL = 'https://dashscope.aliyuncs.com'
export const CHAT_COMPLETIONS_PATH = '/compatible-mode/v1/chat/completions'
export const DATA_NOT_FOUND = 'data not found'
/** A model that has not answered by then will not; the scan moves on. */
const AI_TIMEOUT_MS = 60_000

export const AI_SYSTEM_PROMPT =
  '你是一个音乐文件解析助手，能智能从用户提供的音乐文件名中提取歌曲名和歌手。如果文件名未明确提供歌手（设 artist 为 null），请基于歌曲名的流行版本推理最可能的歌手（支持中英文），并明确标注推理结果。以严格规范的 JSON 形式输出，无额外文本，必须包含以下字段：{"songName": "解析出的歌曲名（字符串）", "artist": "明确解析的歌手（若无则 null，字符串）", "inferredArtist": "推理出的歌手（若未推理则 null，字符串）", "isInferred": false}。'

export interface AudioInfoOptions {
  baseUrl?: string | null
  /** Read at each call, so a key set later is used at once; never logged. */
  apiKey: () => string | null | undefined
  fetch?: HostFetch
}

function optionalText(v: unknown): string | null {
  if (v === undefined || v === null) return null
  if (typeof v !== 'string') throw new TypeError('not a text')
  return v
}

/** The model's reply as the record; anything of another shape is refused. */
export function parseAudioInfo(content: string): AudioInfo {
  const reply = JSON.parse(content) as unknown
  if (reply === null || typeof reply !== 'object' || Array.isArray(reply))
    throw new TypeError('not an object')
  const r = reply as Record<string, unknown>
  if (typeof r.songName !== 'string' || r.songName.trim() === '') throw new TypeError('no songName')
  if (r.isInferred !== undefined && typeof r.isInferred !== 'boolean')
    throw new TypeError('isInferred is not a boolean')
  return {
    songName: r.songName,
    artist: optionalText(r.artist),
    inferredArtist: optionalText(r.inferredArtist),
    isInferred: r.isInferred === true,
  }
}

export class DashScopeAudioInfoService implements AudioInfoService {
  private readonly url: string
  private readonly fetch: HostFetch

  constructor(private readonly options: AudioInfoOptions) {
    this.url = joinUrl(options.baseUrl || DEFAULT_AI_BASE_URL, CHAT_COMPLETIONS_PATH)
    this.fetch = options.fetch ?? hostFetch
  }

  async info(fileName: string): Promise<AudioInfo> {
    try {
      const key = this.options.apiKey()
      if (!key) throw new Error('no key')
      const res = await this.fetch({
        url: this.url,
        method: 'POST',
        headers: [
          ['Authorization', `Bearer ${key}`],
          ['Content-type', 'application/json'],
        ],
        body: JSON.stringify({
          model: AI_MODEL,
          stream: false,
          messages: [
            { role: 'system', content: AI_SYSTEM_PROMPT },
            { role: 'user', content: fileName },
          ],
        }),
        timeoutMs: AI_TIMEOUT_MS,
      })
      const content = pick(answerJson(res), 'choices', 0, 'message', 'content')
      if (typeof content !== 'string' || content === '') throw new Error('no content')
      return parseAudioInfo(content)
    } catch {
      throw DATA_NOT_FOUND
    }
  }
}
