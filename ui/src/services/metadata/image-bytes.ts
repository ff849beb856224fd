// Pictures from outside are checked by their first bytes before they are kept or passed
// on: an error page answered with status 200 is not a cover.

const SIGNATURES: [string, number[], number?][] = [
  ['jpg', [0xff, 0xd8, 0xff]],
  ['png', [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]],
  ['gif', [0x47, 0x49, 0x46, 0x38]],
  ['webp', [0x57, 0x45, 0x42, 0x50], 8],
  ['bmp', [0x42, 0x4d]],
]

/** "jpg", "png", "gif", "webp" or "bmp" for picture bytes; null for anything else. */
export function imageExtension(bytes: Uint8Array): string | null {
  for (const [ext, magic, at = 0] of SIGNATURES) {
    if (bytes.length < at + magic.length + 2) continue
    if (magic.every((b, i) => bytes[at + i] === b)) {
      if (ext === 'webp' && !(bytes[0] === 0x52 && bytes[1] === 0x49 && bytes[2] === 0x46)) continue
      return ext
    }
  }
  return null
}

/** A `data:` address of picture bytes; null when they are not a picture. */
export function pictureDataUrl(
  bytes: Uint8Array,
  toBase64: (b: Uint8Array) => string,
): string | null {
  const ext = imageExtension(bytes)
  if (!ext) return null
  return `data:image/${ext === 'jpg' ? 'jpeg' : ext};base64,${toBase64(bytes)}`
}
