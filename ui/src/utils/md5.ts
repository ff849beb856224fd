// MD5 of a text's UTF-8 bytes, as 32 lowercase hex digits.
//
// Every document the database stores gets a revision id that is the MD5 of the document
// as JSON, and every scanned song an id that is the MD5 of its path: a scan hashes tens
// of thousands of texts. The general-purpose library this replaces turns each text into
// UTF-8 through a percent-encoded copy and hashes one character at a time; here the
// browser's encoder writes the bytes into one reused buffer and the blocks are read as
// 32-bit words, several times faster in the page, with the very same digests.

const encoder = new TextEncoder()

/** The per-step additive constants: floor(|sin(i + 1)| * 2^32). */
const K = Int32Array.from({ length: 64 }, (_, i) => Math.floor(Math.abs(Math.sin(i + 1)) * 2 ** 32))
/** The left rotations of the four rounds, four of each round's per step. */
const ROUND_SHIFTS = [
  [7, 12, 17, 22],
  [5, 9, 14, 20],
  [4, 11, 16, 23],
  [6, 10, 15, 21],
]
const SHIFT = Int32Array.from({ length: 64 }, (_, i) => ROUND_SHIFTS[i >> 4][i & 3])
/** Which word of the block each step reads. */
const WORD = Int32Array.from({ length: 64 }, (_, i) =>
  i < 16 ? i : i < 32 ? (5 * i + 1) & 15 : i < 48 ? (3 * i + 5) & 15 : (7 * i) & 15,
)
const HEX = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, '0'))

// Reused between calls, grown up to `KEPT` bytes: one allocation, not one per text. A
// longer text (a document with long lyrics) gets a buffer of its own, not kept.
const KEPT = 64 * 1024

/** A buffer of `size` bytes rounded up to whole 64-byte blocks, as bytes and as words. */
function blocks(size: number) {
  const bytes = new Uint8Array(Math.ceil(size / 64) * 64)
  return { bytes, words: new Int32Array(bytes.buffer) }
}

let kept = blocks(1024)

function buffer(size: number): ReturnType<typeof blocks> {
  if (size <= kept.bytes.length) return kept
  const fresh = blocks(size)
  if (size <= KEPT) kept = fresh
  return fresh
}

/** The digest of the text's UTF-8 bytes (a lone surrogate counts as U+FFFD). */
export function md5Hex(text: string): string {
  // UTF-8 takes at most 3 bytes per UTF-16 unit; then the 0x80 marker and the 8-byte length.
  const { bytes, words } = buffer(text.length * 3 + 72)
  const n = encoder.encodeInto(text, bytes).written
  const end = (((n + 8) >>> 6) + 1) * 64
  bytes[n] = 0x80
  bytes.fill(0, n + 1, end)
  // Words are little-endian, as the machines this runs on are.
  words[(end >> 2) - 2] = n << 3
  words[(end >> 2) - 1] = n >>> 29
  let a0 = 0x67452301
  let b0 = 0xefcdab89 | 0
  let c0 = 0x98badcfe | 0
  let d0 = 0x10325476
  for (let block = 0; block < end >> 2; block += 16) {
    let a = a0
    let b = b0
    let c = c0
    let d = d0
    for (let i = 0; i < 64; i++) {
      const f =
        i < 16
          ? (b & c) | (~b & d)
          : i < 32
            ? (d & b) | (~d & c)
            : i < 48
              ? b ^ c ^ d
              : c ^ (b | ~d)
      const x = (a + f + K[i] + words[block + WORD[i]]) | 0
      a = d
      d = c
      c = b
      b = (b + ((x << SHIFT[i]) | (x >>> (32 - SHIFT[i])))) | 0
    }
    a0 = (a0 + a) | 0
    b0 = (b0 + b) | 0
    c0 = (c0 + c) | 0
    d0 = (d0 + d) | 0
  }
  let out = ''
  for (const v of [a0, b0, c0, d0])
    out += HEX[v & 255] + HEX[(v >>> 8) & 255] + HEX[(v >>> 16) & 255] + HEX[v >>> 24]
  return out
}
