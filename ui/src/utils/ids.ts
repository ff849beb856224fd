import { v7 as uuidv7 } from 'uuid'
import { md5Hex } from './md5'

/** A version-7 UUID (monotonic within a millisecond) as 32 lowercase hex digits. */
export function uuidV7Hex(): string {
  return uuidv7().replace(/-/g, '')
}

export { md5Hex }

/** Id of a record bound to an account: "u" + accountId + ":" + id. */
export function accountRecordId(accountId: string, id: string | number): string {
  return `u${accountId}:${id}`
}

/** Local songs carry no account, which keeps them out of synchronisation and the radio pick. */
export function localAudioId(absolutePath: string): string {
  return `local:${md5Hex(absolutePath)}`
}

/** Remote songs: "u" + accountId + ":" + MD5 of the source's file identity. */
export function remoteAudioId(accountId: string, fileIdentity: string | number): string {
  return accountRecordId(accountId, md5Hex(String(fileIdentity)))
}
