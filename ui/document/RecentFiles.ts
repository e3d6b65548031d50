import { createStore } from '@/foundation/store';

export interface RecentFile {
  path: string;
  name: string;
  /** Milliseconds since 1970-01-01 UTC. */
  openedAt: number;
  bookmark?: string;
}

export const RECENT_KEY = 'quillo.recent';
export const RECENT_LIMIT = 12;

/** Tolerant reading: anything unexpected gives an empty list or drops the
 *  entry, never an error. */
export function parseRecent(text: string | null): RecentFile[] {
  if (!text) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  const files: RecentFile[] = [];
  for (const entry of value) {
    if (!entry || typeof entry !== 'object' || typeof entry.path !== 'string') continue;
    const file: RecentFile = {
      path: entry.path,
      name: typeof entry.name === 'string' ? entry.name : (entry.path.split(/[/\\]/).pop() ?? entry.path),
      openedAt: typeof entry.openedAt === 'number' ? entry.openedAt : 0,
    };
    if (typeof entry.bookmark === 'string') file.bookmark = entry.bookmark;
    files.push(file);
  }
  return files;
}

function read(): RecentFile[] {
  try {
    return parseRecent(localStorage.getItem(RECENT_KEY));
  } catch {
    return [];
  }
}

function write(files: RecentFile[]) {
  try {
    localStorage.setItem(RECENT_KEY, JSON.stringify(files));
  } catch {
    // The list in memory stays changed; it just won't survive a restart.
  }
}

const store = createStore<{ files: RecentFile[] }>({ files: read() });

function change(files: RecentFile[]) {
  store.set({ files });
  write(files);
}

/** The recently opened files, most recent first. */
export const RecentFiles = {
  ...store,
  add(path: string, name: string, bookmark?: string | null) {
    const { files } = store.get();
    const kept = bookmark ?? files.find((f) => f.path === path)?.bookmark;
    const entry: RecentFile = { path, name, openedAt: Date.now() };
    if (kept) entry.bookmark = kept;
    change([entry, ...files.filter((f) => f.path !== path)].slice(0, RECENT_LIMIT));
  },
  remove(path: string) {
    change(store.get().files.filter((f) => f.path !== path));
  },
  clear() {
    change([]);
  },
};
