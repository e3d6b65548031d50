// The cloud server's address: the build's default until the user types
// another one in the server dialog.
import { BUILD } from '@/foundation/buildSettings';
import { createStore } from '@/foundation/store';

const STORAGE_KEY = 'quillo.server';

/**
 * Text typed by a user → `scheme://host[:port]`, or null when it is not an
 * address. A missing scheme means https; paths, queries and credentials are
 * dropped.
 */
export function normalizeServer(text: string): string | null {
  const trimmed = text.trim();
  if (!trimmed) return null;
  // Another scheme is refused outright; prefixing it would read "ftp://x" as
  // the host "ftp".
  if (/^[a-z][a-z0-9+.-]*:\/\//i.test(trimmed) && !/^https?:\/\//i.test(trimmed)) return null;
  const withScheme = /^https?:\/\//i.test(trimmed) ? trimmed : `https://${trimmed}`;
  let url: URL;
  try {
    url = new URL(withScheme);
  } catch {
    return null;
  }
  if (url.protocol !== 'https:' && url.protocol !== 'http:') return null;
  if (!url.host) return null;
  return `${url.protocol}//${url.host}`;
}

/** The address the build names; packagers set it (see build-settings.json). */
export const DEFAULT_SERVER: string = BUILD.serverUrl;

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function readStoredServer(): string {
  try {
    const stored = storage()?.getItem(STORAGE_KEY);
    return (stored && normalizeServer(stored)) || DEFAULT_SERVER;
  } catch {
    return DEFAULT_SERVER;
  }
}

const store = createStore<{ server: string }>({ server: readStoredServer() });

export const ServerStore = {
  ...store,
  /** Takes an address already normalised; the default is kept as no entry at all. */
  setServer(address: string): void {
    try {
      if (address === DEFAULT_SERVER) storage()?.removeItem(STORAGE_KEY);
      else storage()?.setItem(STORAGE_KEY, address);
    } catch {
      // Storage is best effort; this run uses the address either way.
    }
    store.set({ server: address });
  },
};
