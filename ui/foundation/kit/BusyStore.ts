import type { LocalizedText } from '../i18n';
import { createStore } from '../store';

/** `busy`: the label of the long task now running, or null. */
export const BusyStore = createStore<{ busy: LocalizedText | null }>({ busy: null });

/** Runs one long task at a time; a request while one runs is dropped and yields undefined. */
export async function runBusy<T>(label: LocalizedText, task: () => Promise<T> | T): Promise<T | undefined> {
  if (BusyStore.get().busy) return undefined;
  BusyStore.set({ busy: label });
  try {
    return await task();
  } finally {
    BusyStore.set({ busy: null });
  }
}
