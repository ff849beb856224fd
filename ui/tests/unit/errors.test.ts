import { afterEach, describe, expect, it, vi } from 'vitest'
import { errorText, failureMessage } from '../../src/utils'
import { logger, setBridge } from '../../src/host'
import { FakeHost } from '../../src/host/fake'

afterEach(() => setBridge(null))

describe('errorText says what failed, whatever was thrown', () => {
  const cyclic: Record<string, unknown> = { a: 1 }
  cyclic.self = cyclic
  it.each([
    ['an Error', new Error('磁盘已满'), '磁盘已满'],
    [
      'a DOMException',
      new DOMException('The transaction was aborted.', 'AbortError'),
      'AbortError: The transaction was aborted.',
    ],
    ['a TypeError', new TypeError('x is not a function'), 'TypeError: x is not a function'],
    ['an Error without a message', new RangeError(), 'RangeError'],
    ['a host answer', { play_status: 'ERR', msg: '解码失败' }, '解码失败'],
    [
      'a PouchDB error record',
      { status: 409, name: 'conflict', message: 'Document update conflict', reason: 'rev' },
      'conflict: Document update conflict (rev)',
    ],
    ['a text', '网络错误', '网络错误'],
    ['a number', 404, '404'],
    ['undefined', undefined, 'undefined'],
    ['a plain record', { code: 7 }, '{"code":7}'],
    ['a cyclic record', cyclic, '[object Object]'],
    [
      'an Error with a cause',
      new Error('读取失败', { cause: new Error('EACCES') }),
      '读取失败；原因：EACCES',
    ],
  ])('%s', (_name, thrown, text) => {
    expect(errorText(thrown)).toBe(text)
  })

  it.each([
    [
      'a token in a link',
      'GET https://d.example/f.mp3?x=1&access_token=abc.def&y=2 failed',
      'GET https://d.example/f.mp3?x=1&access_token=***&y=2 failed',
    ],
    [
      'a signed link',
      'https://pcs.example/file?sign=DCb740&expires=8h',
      'https://pcs.example/file?sign=***&expires=8h',
    ],
    ['a bearer header', '{"Authorization":"Bearer eyJhbGciOi"}', '{"Authorization":"***"}'],
    [
      'a password in an address',
      'PROPFIND http://me:s3cret@127.0.0.1:8080/dav/ 401',
      'PROPFIND http://me:***@127.0.0.1:8080/dav/ 401',
    ],
  ])('masks %s', (_name, message, text) => {
    expect(errorText(new Error(message))).toBe(text)
  })

  it('prefixes what the page was doing', () => {
    expect(failureMessage('清空缓存失败', new DOMException('denied', 'NotAllowedError'))).toBe(
      '清空缓存失败：NotAllowedError: denied',
    )
  })
})

describe('logger', () => {
  it('writes the message of a rejected DOMException to the host log, at its location', async () => {
    const host = new FakeHost()
    setBridge(host)
    const shown = logger('Editor.vue').failure(
      '读取音频失败',
      await Promise.reject(new DOMException('Quota exceeded', 'QuotaExceededError')).catch(
        (e) => e,
      ),
    )
    expect(shown).toBe('读取音频失败：QuotaExceededError: Quota exceeded')
    expect(host.callsOf('plugin:log|log').map((c) => c.args)).toEqual([
      { level: 'warn', message: shown, location: 'Editor.vue' },
    ])
  })

  it('falls back to the console and never throws when the host cannot take the line', async () => {
    const console = vi.spyOn(globalThis.console, 'error').mockImplementation(() => {})
    // No bridge at all: the host call throws before it returns a promise.
    expect(() => logger('x.ts').warn('a')).not.toThrow()
    const host = new FakeHost().answer('plugin:log|log', () => {
      throw new Error('log closed')
    })
    setBridge(host)
    logger('x.ts').error('b')
    await vi.waitFor(() => expect(console).toHaveBeenCalledTimes(2))
    console.mockRestore()
  })
})
