// Pictures of outside services shown in the page (the editor's candidates) are fetched by
// the host like every other outside request, and shown only when they are pictures.
import { encodeBase64 } from '../../host'
import { answerBytes, hostFetch, type HostFetch } from './outside-http'
import { pictureDataUrl } from './image-bytes'

/** A displayable address for a picture on an outside host, or null. */
export async function outsidePicture(
  url: string,
  fetch: HostFetch = hostFetch,
): Promise<string | null> {
  if (!/^https?:\/\//i.test(url)) return null
  try {
    const res = await fetch({ url, method: 'GET', timeoutMs: 20_000 })
    if (!(res.status >= 200 && res.status < 300)) return null
    return pictureDataUrl(answerBytes(res), encodeBase64)
  } catch {
    return null
  }
}
