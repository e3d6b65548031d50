import type { LocalizedText } from '../i18n';

/** A file handed over by the platform. `path` only when read by path. */
export interface OpenedFile {
  name: string;
  bytes: Uint8Array;
  path?: string;
}

export interface SavedFile {
  name: string;
  path?: string;
}

export interface FileFormat {
  description: string | LocalizedText;
  extensions: string[];
  mime: string;
}

export const FORMATS = {
  pdf: { description: 'PDF', extensions: ['pdf'], mime: 'application/pdf' },
  png: { description: 'PNG', extensions: ['png'], mime: 'image/png' },
  jpeg: { description: 'JPEG', extensions: ['jpg', 'jpeg'], mime: 'image/jpeg' },
  zip: { description: 'ZIP', extensions: ['zip'], mime: 'application/zip' },
  txt: { description: { he: 'טקסט', en: 'Text' }, extensions: ['txt'], mime: 'text/plain' },
} satisfies Record<string, FileFormat>;

export interface Secrets {
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<void>;
  remove(key: string): Promise<void>;
}

/** The one way the interface reaches the operating system or the browser. */
export interface Platform {
  kind: 'desktop' | 'web';
  init?(): void;
  log?(message: string): void;
  pickPdf(): Promise<OpenedFile | null>;
  readPath(path: string, bookmark?: string | null): Promise<OpenedFile>;
  bookmark?(path: string): Promise<string | null>;
  saveFile(bytes: Uint8Array, suggestedName: string, format: FileFormat, nearPath?: string): Promise<SavedFile | null>;
  onOpenFiles(callback: (paths: string[]) => void): () => void;
  reveal?(path: string): Promise<void>;
  openUrl(address: string): Promise<void>;
  setTitle(title: string): void;
  fetch(input: string | URL | Request, init?: RequestInit): Promise<Response>;
  secrets: Secrets;
  cloud: boolean;
  selfUpdates: boolean;
}

/** The shell's page bridge (`window.__QUILLO__`); rejections are one-line strings. */
export interface QuilloBridge {
  desktop: true;
  invoke(name: string, args?: unknown, options?: { headers?: Record<string, string> }): Promise<unknown>;
  facility(name: string, args?: unknown): Promise<unknown>;
  fetch(input: string | URL | Request, init?: RequestInit): Promise<Response>;
  /** The shell's bridge answers at once; a promise is accepted too. */
  listen(name: string, fn: (payload: unknown) => void): (() => void) | Promise<() => void>;
  emit?(name: string, payload?: unknown): void;
}

declare global {
  interface Window {
    __QUILLO__?: QuilloBridge;
  }
}
