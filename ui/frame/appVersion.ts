import { createStore } from '@/foundation/store';

/** The running version, once the shell has told it; the web variant never
 *  knows it (nothing there can be compared or updated). */
export const AppVersionStore = createStore<{ version: string | null }>({ version: null });

let asked = false;

export function loadAppVersion(): void {
  const bridge = typeof window !== 'undefined' ? window.__QUILLO__ : undefined;
  if (asked || !bridge) return;
  asked = true;
  Promise.resolve(bridge.facility('app.info'))
    .then((info) => {
      const version = (info as { version?: unknown } | null)?.version;
      if (typeof version === 'string' && version) AppVersionStore.set({ version });
    })
    .catch(() => {});
}
