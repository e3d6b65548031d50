import { baseName } from '../helpers';
import { localize, type LocalizedText } from '../i18n';
import { formatLabel, formatLogMessage } from './format';
import type { FileFormat, OpenedFile, Platform, QuilloBridge, SavedFile } from './types';

type Level = 'error' | 'warn' | 'info';

// Asked by the shell when the extension it adds to a name typed without one
// lands on a file that exists; "{name}" is the final name.
const REPLACE: Record<'question' | 'replace' | 'cancel', LocalizedText> = {
  question: { he: 'כבר יש קובץ בשם „{name}”. להחליף אותו?', en: 'A file named “{name}” already exists. Replace it?' },
  replace: { he: 'החלפה', en: 'Replace' },
  cancel: { he: 'ביטול', en: 'Cancel' },
};

/** Folder of `nearPath` + the separator it uses + `name`; `name` alone without a near path. */
export function defaultSavePath(name: string, nearPath?: string | null): string {
  if (!nearPath) return name;
  const cut = Math.max(nearPath.lastIndexOf('/'), nearPath.lastIndexOf('\\'));
  const sep = nearPath.includes('\\') ? '\\' : '/';
  return nearPath.slice(0, Math.max(cut, 0)) + sep + name;
}

function toBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (Array.isArray(value)) return Uint8Array.from(value as number[]);
  throw new Error('read_pdf: unexpected answer');
}

export function createDesktopPlatform(bridge: QuilloBridge): Platform {
  let sending = false;

  // Never throws and never recurses: a failing log call must not produce
  // another console error or unhandled rejection that is forwarded again.
  function send(level: Level, message: string, location?: string): void {
    if (sending) return;
    sending = true;
    try {
      const args: { level: Level; message: string; location?: string } = { level, message };
      if (location) args.location = location;
      void Promise.resolve(bridge.facility('log.write', args)).catch(() => {});
    } catch {
      // Logging never fails visibly.
    } finally {
      sending = false;
    }
  }

  async function readPath(path: string, bookmark?: string | null): Promise<OpenedFile> {
    const bytes = toBytes(await bridge.invoke('read_pdf', { path, bookmark: bookmark ?? null }));
    return { name: baseName(path), bytes, path };
  }

  return {
    kind: 'desktop',

    init() {
      for (const level of ['warn', 'error'] as const) {
        const original = console[level];
        console[level] = (...args: unknown[]) => {
          original.apply(console, args);
          try {
            send(level, formatLogMessage(args));
          } catch {
            // Forwarding never throws into the caller.
          }
        };
      }
      window.addEventListener('error', (event) => {
        const message = event.error instanceof Error ? event.error.message : event.message;
        const location = event.filename ? `${event.filename}:${event.lineno}:${event.colno}` : undefined;
        send('error', `uncaught: ${message}`, location);
      });
      window.addEventListener('unhandledrejection', (event) => {
        send('error', `unhandled: ${formatLogMessage([event.reason])}`);
      });
    },

    log(message) {
      send('info', message);
    },

    async pickPdf() {
      const path = await bridge.facility('dialog.open', { filters: [{ name: 'PDF', extensions: ['pdf'] }] });
      if (typeof path !== 'string' || !path) return null;
      return readPath(path, null);
    },

    readPath,

    async bookmark() {
      return null;
    },

    async saveFile(bytes: Uint8Array, suggestedName: string, format: FileFormat, nearPath?: string): Promise<SavedFile | null> {
      const chosen = await bridge.facility('dialog.save', {
        defaultPath: defaultSavePath(suggestedName, nearPath),
        filters: [{ name: formatLabel(format), extensions: format.extensions }],
        replace: {
          question: localize(REPLACE.question),
          replace: localize(REPLACE.replace),
          cancel: localize(REPLACE.cancel),
        },
      });
      if (typeof chosen !== 'string' || !chosen) return null;
      await bridge.invoke('write_file', bytes, { headers: { 'x-path': encodeURIComponent(chosen) } });
      return { name: baseName(chosen), path: chosen };
    },

    onOpenFiles(callback) {
      let active = true;
      let unlisten: (() => void) | null = null;

      const fetchPending = async () => {
        try {
          const paths = await bridge.invoke('take_pending_files', {});
          if (active && Array.isArray(paths) && paths.length > 0) callback(paths as string[]);
        } catch {
          // The next open-files-pending event tries again.
        }
      };

      try {
        const subscription = bridge.listen('open-files-pending', () => void fetchPending());
        void Promise.resolve(subscription).then(
          (off) => {
            if (active) unlisten = off;
            else off();
          },
          () => {},
        );
      } catch {
        // Without the event, files still arrive through the first drain.
      }
      void fetchPending();

      return () => {
        active = false;
        unlisten?.();
        unlisten = null;
      };
    },

    async reveal(path) {
      await bridge.facility('opener.reveal', { path });
    },

    async openUrl(address) {
      await bridge.facility('opener.open_url', { url: address });
    },

    setTitle(title) {
      document.title = title;
      try {
        void Promise.resolve(bridge.facility('window.set_title', { title })).catch(() => {});
      } catch {
        // The page title is set; the window title is best effort.
      }
    },

    fetch: (input, init) => bridge.fetch(input, init),

    secrets: {
      async get(key) {
        const value = await bridge.invoke('secret_get', { key });
        return typeof value === 'string' ? value : null;
      },
      async set(key, value) {
        await bridge.invoke('secret_set', { key, value });
      },
      async remove(key) {
        await bridge.invoke('secret_delete', { key });
      },
    },

    // The cloud client reaches the service through the shell's HTTP client;
    // updates come from the shell's updater.
    cloud: true,
    selfUpdates: true,
  };
}
