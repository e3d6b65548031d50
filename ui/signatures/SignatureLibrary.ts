import { newId } from '@/foundation/helpers';
import type { LocalizedText } from '@/foundation/i18n';
import { createStore } from '@/foundation/store';

export type SignatureKind = 'signature' | 'initials' | 'stamp';

/** One saved signature of this computer. */
export interface SavedSignature {
  id: string;
  kind: SignatureKind;
  name: string;
  /** PNG data URL. */
  image: string;
  /** Image width / height. */
  ratio: number;
  /** Milliseconds since the Unix epoch. */
  createdAt: number;
}

export const signatureKinds: readonly { kind: SignatureKind; label: LocalizedText }[] = [
  { kind: 'signature', label: { he: 'חתימה', en: 'Signature' } },
  { kind: 'initials', label: { he: 'ראשי תיבות', en: 'Initials' } },
  { kind: 'stamp', label: { he: 'חותמת', en: 'Stamp' } },
];

export function kindLabel(kind: SignatureKind): LocalizedText {
  return (signatureKinds.find((k) => k.kind === kind) ?? signatureKinds[0]).label;
}

export const DB_NAME = 'quillo';
export const DB_VERSION = 1;
export const STORE_NAME = 'signatures';

function openDatabase(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    let request: IDBOpenDBRequest;
    try {
      request = indexedDB.open(DB_NAME, DB_VERSION);
    } catch (error) {
      reject(error);
      return;
    }
    request.onupgradeneeded = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains(STORE_NAME)) db.createObjectStore(STORE_NAME, { keyPath: 'id' });
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('indexeddb open'));
  });
}

/** Opens the database, runs one request in its own transaction and closes the
 *  connection whatever happens. A write resolves only once its transaction
 *  has committed, so the caller never shows a record that is not stored. */
async function withStore<R>(mode: IDBTransactionMode, run: (store: IDBObjectStore) => IDBRequest<R>): Promise<R> {
  const db = await openDatabase();
  try {
    return await new Promise<R>((resolve, reject) => {
      const tx = db.transaction(STORE_NAME, mode);
      const request = run(tx.objectStore(STORE_NAME));
      let result: R;
      request.onsuccess = () => {
        result = request.result;
      };
      tx.oncomplete = () => resolve(result);
      tx.onerror = () => reject(request.error ?? tx.error ?? new Error('indexeddb request'));
      tx.onabort = () => reject(tx.error ?? request.error ?? new Error('indexeddb aborted'));
    });
  } finally {
    db.close();
  }
}

export interface SignatureLibraryState {
  /** Newest first. */
  items: SavedSignature[];
  loaded: boolean;
}

const store = createStore<SignatureLibraryState>({ items: [], loaded: false });

export const SignatureLibrary = {
  ...store,
  async load(): Promise<void> {
    try {
      const records = await withStore<SavedSignature[]>('readonly', (s) => s.getAll());
      const items = [...records].sort((a, b) => b.createdAt - a.createdAt);
      store.set({ items, loaded: true });
    } catch (error) {
      console.warn('signature library:', error);
      store.set({ loaded: true });
    }
  },
  async add(entry: Pick<SavedSignature, 'kind' | 'name' | 'image' | 'ratio'>): Promise<SavedSignature> {
    const record: SavedSignature = {
      id: newId('sig_'),
      kind: entry.kind,
      name: entry.name,
      image: entry.image,
      ratio: entry.ratio,
      createdAt: Date.now(),
    };
    await withStore('readwrite', (s) => s.put(record));
    store.set((s) => ({ items: [record, ...s.items.filter((r) => r.id !== record.id)] }));
    return record;
  },
  async remove(id: string): Promise<void> {
    await withStore('readwrite', (s) => s.delete(id));
    store.set((s) => ({ items: s.items.filter((r) => r.id !== id) }));
  },
};
