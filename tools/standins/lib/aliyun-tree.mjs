// The drive tree of the Aliyun Drive stand-in, built from a small description:
//
//   {
//     "drives": {"default": "d-default", "backup": "d-backup", "resource": "d-resource"},
//     "tree": {
//       "d-backup": {
//         "Music/": {
//           "Song A.flac": {"audio": "a.flac"},          a real file (relative to the description)
//           "Song B.wav": {"tone": {"seconds": 30, "hz": 440}},   a generated WAV tone
//           "Song B.lrc": {"text": "[00:01.00]..."},
//           "Gone.mp3": {"bytes": 1000, "trashed": true},
//           "Many/": {"track{n}.mp3": {"bytes": 100, "repeat": 120}}
//         }
//       }
//     }
//   }
//
// Names ending in "/" are folders. A file is backed by an audio file, a generated tone,
// a text or plain filler bytes; "repeat" makes that many files, {n} numbered from 1.
import { createHash } from 'node:crypto'
import { readFileSync, statSync } from 'node:fs'
import { dirname, isAbsolute, resolve } from 'node:path'

/** A 16-bit stereo 44.1 kHz WAV of a sine tone. */
export function toneWav(seconds = 30, hz = 440) {
  const rate = 44100
  const frames = Math.round(seconds * rate)
  const data = frames * 4
  const buf = Buffer.alloc(44 + data)
  buf.write('RIFF', 0)
  buf.writeUInt32LE(36 + data, 4)
  buf.write('WAVEfmt ', 8)
  buf.writeUInt32LE(16, 16)
  buf.writeUInt16LE(1, 20)
  buf.writeUInt16LE(2, 22)
  buf.writeUInt32LE(rate, 24)
  buf.writeUInt32LE(rate * 4, 28)
  buf.writeUInt16LE(4, 32)
  buf.writeUInt16LE(16, 34)
  buf.write('data', 36)
  buf.writeUInt32LE(data, 40)
  for (let i = 0; i < frames; i++) {
    const v = Math.round(Math.sin((2 * Math.PI * hz * i) / rate) * 8000)
    buf.writeInt16LE(v, 44 + i * 4)
    buf.writeInt16LE(v, 46 + i * 4)
  }
  return buf
}

const fileId = (driveId, path) =>
  createHash('sha1').update(`${driveId}:${path}`).digest('hex')

function extensionOf(name) {
  const dot = name.lastIndexOf('.')
  return dot < 0 ? undefined : name.slice(dot + 1)
}

export class DriveTree {
  /**
   * @param description see above
   * @param baseDir where relative "audio" paths start
   */
  constructor(description = {}, baseDir = process.cwd()) {
    this.drives = {
      default: description.drives?.default ?? 'd-default',
      backup: description.drives?.backup ?? null,
      resource: description.drives?.resource ?? null,
    }
    /** file_id → entry {file_id, drive_id, parent_file_id, name, type, path, source, trashed} */
    this.byId = new Map()
    /** `${drive}:${parent}` → child ids in listing order */
    this.children = new Map()
    this.baseDir = baseDir
    this.tones = new Map()
    for (const driveId of [this.drives.default, this.drives.backup, this.drives.resource]) {
      if (driveId) this.children.set(`${driveId}:root`, [])
    }
    for (const [driveId, tree] of Object.entries(description.tree ?? {})) {
      if (!this.children.has(`${driveId}:root`)) this.children.set(`${driveId}:root`, [])
      this.addFolder(driveId, 'root', '', tree)
    }
  }

  hasDrive(driveId) {
    return this.children.has(`${driveId}:root`)
  }

  addFolder(driveId, parentId, parentPath, contents) {
    for (const [key, spec] of Object.entries(contents ?? {})) {
      if (key.endsWith('/')) {
        const name = key.slice(0, -1)
        const path = `${parentPath}/${name}`
        const id = fileId(driveId, path)
        this.add({ file_id: id, drive_id: driveId, parent_file_id: parentId, name, type: 'folder', path })
        this.children.set(`${driveId}:${id}`, [])
        this.addFolder(driveId, id, path, spec)
        continue
      }
      const count = spec.repeat ?? 1
      for (let n = 1; n <= count; n++) {
        const name = spec.repeat ? key.replaceAll('{n}', String(n).padStart(String(count).length, '0')) : key
        const path = `${parentPath}/${name}`
        this.add({
          file_id: fileId(driveId, path),
          drive_id: driveId,
          parent_file_id: parentId,
          name,
          type: 'file',
          path,
          source: spec,
          trashed: Boolean(spec.trashed),
        })
      }
    }
  }

  add(entry) {
    this.byId.set(entry.file_id, entry)
    this.children.get(`${entry.drive_id}:${entry.parent_file_id}`)?.push(entry.file_id)
  }

  /** The bytes of a file (read or generated on each call for real files, kept for tones). */
  bytes(entry) {
    const s = entry.source ?? {}
    if (s.audio) return readFileSync(this.audioPath(s.audio))
    if (s.tone) {
      const key = `${s.tone.seconds}:${s.tone.hz}`
      if (!this.tones.has(key)) this.tones.set(key, toneWav(s.tone.seconds, s.tone.hz))
      return this.tones.get(key)
    }
    if (s.text !== undefined) return Buffer.from(String(s.text), s.encoding ?? 'utf8')
    if (s.base64 !== undefined) return Buffer.from(s.base64, 'base64')
    return Buffer.alloc(s.bytes ?? 0, 0x61)
  }

  audioPath(p) {
    return isAbsolute(p) ? p : resolve(this.baseDir, p)
  }

  size(entry) {
    const s = entry.source ?? {}
    if (s.audio) return statSync(this.audioPath(s.audio)).size
    if (s.tone || s.text !== undefined || s.base64 !== undefined) return this.bytes(entry).length
    return s.bytes ?? 0
  }

  /** The platform's file record. */
  record(entry) {
    const r = {
      drive_id: entry.drive_id,
      file_id: entry.file_id,
      parent_file_id: entry.parent_file_id,
      name: entry.name,
      type: entry.type,
      created_at: '2024-01-01T00:00:00.000Z',
      updated_at: '2024-01-01T00:00:00.000Z',
    }
    if (entry.type === 'file') {
      const ext = extensionOf(entry.name)
      if (ext !== undefined) r.file_extension = ext
      r.size = this.size(entry)
      r.category = 'audio'
    }
    if (entry.trashed) r.trashed = true
    return r
  }

  /** Children of a folder that are not in the recycle bin, or null when there is no such folder. */
  list(driveId, parentId) {
    const ids = this.children.get(`${driveId}:${parentId}`)
    if (!ids) return null
    return ids.map((id) => this.byId.get(id)).filter((e) => !e.trashed)
  }

  byPath(driveId, path) {
    const clean = '/' + String(path).split('/').filter(Boolean).join('/')
    for (const e of this.byId.values()) if (e.drive_id === driveId && e.path === clean) return e
    return null
  }

  get(driveId, id) {
    const e = this.byId.get(id)
    return e && e.drive_id === driveId ? e : null
  }

  remove(driveId, path) {
    const e = this.byPath(driveId, path)
    if (!e) return false
    this.byId.delete(e.file_id)
    const siblings = this.children.get(`${e.drive_id}:${e.parent_file_id}`)
    siblings?.splice(siblings.indexOf(e.file_id), 1)
    return true
  }
}

export function loadTree(file) {
  return new DriveTree(JSON.parse(readFileSync(file, 'utf8')), dirname(file))
}
