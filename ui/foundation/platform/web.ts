import { formatLabel } from './format';
import type { FileFormat, OpenedFile, Platform, SavedFile } from './types';

export const READ_PATH_UNSUPPORTED = 'Opening files by path needs the desktop app';
const DOWNLOAD_URL_LIFETIME_MS = 60_000;

interface SaveFilePickerOptions {
  suggestedName?: string;
  types?: { description: string; accept: Record<string, string[]> }[];
}
interface WritableFile {
  write(data: BufferSource | Blob): Promise<void>;
  close(): Promise<void>;
}
interface SaveHandle {
  name: string;
  createWritable(): Promise<WritableFile>;
}
type PickerWindow = Window & { showSaveFilePicker?: (options: SaveFilePickerOptions) => Promise<SaveHandle> };

function pickFile(): Promise<File | null> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = 'application/pdf,.pdf';
    input.style.display = 'none';
    const done = (file: File | null) => {
      input.remove();
      resolve(file);
    };
    input.addEventListener('change', () => done(input.files?.[0] ?? null), { once: true });
    input.addEventListener('cancel', () => done(null), { once: true });
    document.body.appendChild(input);
    input.click();
  });
}

/** Offers bytes as a download named `name`. */
export function downloadBytes(bytes: Uint8Array, name: string, mime: string): void {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: mime }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_URL_LIFETIME_MS);
}

export function createWebPlatform(): Platform {
  return {
    kind: 'web',

    async pickPdf(): Promise<OpenedFile | null> {
      const file = await pickFile();
      if (!file) return null;
      return { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) };
    },

    async readPath() {
      throw new Error(READ_PATH_UNSUPPORTED);
    },

    async saveFile(bytes: Uint8Array, suggestedName: string, format: FileFormat): Promise<SavedFile | null> {
      const picker = (window as PickerWindow).showSaveFilePicker;
      if (picker) {
        try {
          const handle = await picker.call(window, {
            suggestedName,
            types: [{ description: formatLabel(format), accept: { [format.mime]: format.extensions.map((e) => `.${e}`) } }],
          });
          const writable = await handle.createWritable();
          await writable.write(bytes as BufferSource);
          await writable.close();
          return { name: handle.name };
        } catch (e) {
          if ((e as { name?: unknown } | null)?.name === 'AbortError') return null;
          // Any other picker failure falls back to a download.
        }
      }
      downloadBytes(bytes, suggestedName, format.mime);
      return { name: suggestedName };
    },

    onOpenFiles() {
      return () => {};
    },

    async openUrl(address) {
      window.open(address, '_blank', 'noopener,noreferrer');
    },

    setTitle(title) {
      document.title = title;
    },

    fetch: (input, init) => globalThis.fetch(input, init),

    secrets: {
      async get(key) {
        return sessionStorage.getItem(key);
      },
      async set(key, value) {
        sessionStorage.setItem(key, value);
      },
      async remove(key) {
        sessionStorage.removeItem(key);
      },
    },

    cloud: false,
    selfUpdates: false,
  };
}
