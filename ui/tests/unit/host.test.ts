import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { commands, fs, HostStore, popupMenu, secret, setBridge, listen } from '../../src/host'
import { FakeHost } from '../../src/host/fake'

let host: FakeHost
beforeEach(() => {
  host = new FakeHost()
  setBridge(host)
})
afterEach(() => setBridge(null))

describe('typed host calls use the wire names of the protocol', () => {
  it.each([
    [
      () => commands.download(10, 'http://x/a', '/c/a', 'BAIDU_DRIVE'),
      'download',
      { size: 10, url: 'http://x/a', absoluteCacheFile: '/c/a', playPlatform: 'BAIDU_DRIVE' },
    ],
    [
      () => commands.playWithFile({ audio_path: '/m/a.mp3', audio_id: 'local:1', volume: 0.5 }),
      'play_with_file',
      { playWithFile: { audio_path: '/m/a.mp3', audio_id: 'local:1', volume: 0.5 } },
    ],
    [
      () => commands.listFileByWebdav({ path: '/', auth: { url: 'http://dav' } }),
      'list_file_by_webdav',
      { listFile: { path: '/', auth: { url: 'http://dav' } } },
    ],
    [() => commands.seek(1234.6), 'seek', { val: 1235 }],
    [() => commands.loadingComplete(), 'loading_complete', {}],
    [
      () => new HostStore('/s/.config').set('k', 1),
      'plugin:store|set',
      { path: '/s/.config', key: 'k', value: 1 },
    ],
    [
      () => fs.writeTextFile('/a.txt', 'hi'),
      'plugin:fs|write_text_file',
      { path: '/a.txt', contents: 'hi' },
    ],
    [
      () => secret.set('account.auth', '{}'),
      'plugin:secret|set',
      { key: 'account.auth', value: '{}' },
    ],
  ])('call %#', async (call, cmd, args) => {
    await call()
    expect(host.calls.at(-1)).toMatchObject({ cmd, args })
  })

  it('rejects a command the host does not know with its text', async () => {
    await expect(host.invoke('Status')).rejects.toBe('Command Status not found')
  })

  it('rejects with the scripted PlayerResponse', async () => {
    host.answer('reset', () => {
      throw { play_status: 'ERR', msg: '未找到可用的音频设备' }
    })
    await expect(commands.reset()).rejects.toEqual({
      play_status: 'ERR',
      msg: '未找到可用的音频设备',
    })
  })
})

describe('events and menus', () => {
  it('delivers engine events to listeners until they unlisten', () => {
    const seen = vi.fn()
    const stop = listen('ontimeupdate', (e) => seen(e.payload.current_duration))
    host.emit('ontimeupdate', { total_duration: 9000, current_duration: 500 })
    stop()
    host.emit('ontimeupdate', { total_duration: 9000, current_duration: 1000 })
    expect(seen.mock.calls).toEqual([[500]])
  })

  it('runs the action of the item the host reports as chosen, submenus included', async () => {
    const actions = { play: vi.fn(), add: vi.fn(), rename: vi.fn() }
    host.answer('plugin:menu|popup', (args: Record<string, unknown>) => {
      const items = args.items as { text?: string; id?: string; items?: { id: string }[] }[]
      expect(items.map((i) => i.text ?? 'separator')).toEqual(['播放', 'separator', '添加到'])
      return items[2].items![1].id
    })
    await popupMenu([
      { text: '播放', action: actions.play },
      { separator: true },
      {
        text: '添加到',
        items: [
          { text: 'A', enabled: false, action: actions.rename },
          { text: 'B', action: actions.add },
        ],
      },
    ])
    expect(actions.add).toHaveBeenCalledOnce()
    expect(actions.play).not.toHaveBeenCalled()
    expect(actions.rename).not.toHaveBeenCalled()
  })
})
