import { ref } from 'vue'
import { os } from './host'

/** The operating-system name the host reports ("linux", "windows", ...). */
export const platform = ref<string>('')

export async function loadPlatform(): Promise<void> {
  try {
    platform.value = (await os.info()).platform
  } catch {
    platform.value = ''
  }
}

export const isWindows = () => platform.value === 'windows'
