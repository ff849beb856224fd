import { describe, expect, it } from 'vitest'
import { AI_SYSTEM_PROMPT, DashScopeAudioInfoService } from '../../src/services/metadata/audio-info'
import { fakeFetch, type Reply } from './fake-fetch'

const KEY = 'sk-0123456789abcdef0123456789abcdef'
const chat = (content: unknown): Reply => ({ body: { choices: [{ message: { content } }] } })

describe('AudioInfoService', () => {
  it('sends the file name with the prompt to qwen-plus', async () => {
    const { fetch, requests } = fakeFetch(
      chat('{"songName":"晴天","artist":"周杰伦","inferredArtist":null,"isInferred":false}'),
    )
    const service = new DashScopeAudioInfoService({
      baseUrl: 'http://127.0.0.1:9/',
      apiKey: () => KEY,
      fetch,
    })
    expect(await service.info('周杰伦 - 晴天 (Live)')).toEqual({
      songName: '晴天',
      artist: '周杰伦',
      inferredArtist: null,
      isInferred: false,
    })
    const [req] = requests
    expect(req.url).toBe('http://127.0.0.1:9/compatible-mode/v1/chat/completions')
    expect(req.method).toBe('POST')
    expect(req.headers).toEqual([
      ['Authorization', `Bearer ${KEY}`],
      ['Content-type', 'application/json'],
    ])
    expect(req.json).toEqual({
      model: 'qwen-plus',
      stream: false,
      messages: [
        { role: 'system', content: AI_SYSTEM_PROMPT },
        { role: 'user', content: '周杰伦 - 晴天 (Live)' },
      ],
    })
  })

  it.each<[string, Reply, unknown]>([
    [
      'an inferred artist',
      chat('{"songName":"夜曲","artist":null,"inferredArtist":"周杰伦","isInferred":true}'),
      { songName: '夜曲', artist: null, inferredArtist: '周杰伦', isInferred: true },
    ],
    [
      'missing optional fields',
      chat('{"songName":"Yesterday"}'),
      { songName: 'Yesterday', artist: null, inferredArtist: null, isInferred: false },
    ],
    ['fenced JSON', chat('```json\n{"songName":"a","artist":null}\n```'), 'data not found'],
    ['refusal text', chat('抱歉，我无法识别这个文件名。'), 'data not found'],
    ['no songName', chat('{"artist":"x","isInferred":false}'), 'data not found'],
    ['a wrong type', chat('{"songName":"a","artist":7}'), 'data not found'],
    ['a list instead of a record', chat('[{"songName":"a"}]'), 'data not found'],
    ['empty choices', { body: { choices: [] } }, 'data not found'],
    ['empty content', chat(''), 'data not found'],
    ['content not a text', chat({ songName: 'a' }), 'data not found'],
    [
      'an HTML error page',
      { status: 200, raw: '<html><body>502 Bad Gateway</body></html>' },
      'data not found',
    ],
    ['401', { status: 401, body: { error: { code: 'invalid_api_key' } } }, 'data not found'],
    ['429', { status: 429, body: { error: { code: 'rate_limit' } } }, 'data not found'],
    ['no connection', new Error('connection refused'), 'data not found'],
  ])('%s', async (_, reply, expected) => {
    const service = new DashScopeAudioInfoService({
      apiKey: () => KEY,
      fetch: fakeFetch(reply).fetch,
    })
    if (typeof expected === 'string') await expect(service.info('x')).rejects.toBe(expected)
    else expect(await service.info('x')).toEqual(expected)
  })

  it('asks nothing without a key', async () => {
    const { fetch, requests } = fakeFetch(chat('{"songName":"a"}'))
    const service = new DashScopeAudioInfoService({ apiKey: () => null, fetch })
    await expect(service.info('a')).rejects.toBe('data not found')
    expect(requests).toEqual([])
  })
})
