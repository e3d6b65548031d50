import type { LocalizedText } from '@/foundation/i18n';
import { showToast } from '@/foundation/kit';
import { platform } from '@/foundation/platform';
import { createStore } from '@/foundation/store';
import { confirmDiscardStamps } from '@/document/opening';

/** An update found by a check, held by the shell until released. */
export interface UpdateHandle {
  rid: number;
  version: string;
  /** The feed's notes. */
  body: string;
  date: string | null;
  /** False when this copy cannot replace itself (installed by the system's packages, or a read-only folder). */
  installable: boolean;
}

export type UpdateProgressEvent =
  | { event: 'Started'; contentLength: number | null }
  | { event: 'Progress'; chunkLength: number }
  | { event: 'Finished' };

/** The shell's updater and process control, as the store uses them. */
export interface UpdaterHost {
  appVersion(): Promise<string>;
  /** The update offered by the feed, or null for none; rejects when the check fails. */
  check(timeoutMs: number): Promise<UpdateHandle | null>;
  downloadAndInstall(update: UpdateHandle, onEvent: (event: UpdateProgressEvent) => void): Promise<void>;
  release(update: UpdateHandle): Promise<void>;
  restart(): Promise<void>;
}

export type UpdatePhase = 'idle' | 'available' | 'downloading' | 'installing' | 'failed';

export interface UpdateState {
  current: string | null;
  update: UpdateHandle | null;
  phase: UpdatePhase;
  progress: number | null;
  checking: boolean;
}

export const FIRST_CHECK_MS = 5000;
export const CHECK_EVERY_MS = 21_600_000;
export const CHECK_LIMIT_MS = 30_000;
export const NEW_VERSION_TOAST_MS = 10_000;

export const UpdateStore = createStore<UpdateState>({
  current: null,
  update: null,
  phase: 'idle',
  progress: null,
  checking: false,
});

export const SYSTEM_PACKAGES: LocalizedText = {
  he: 'העדכונים של Quillo במחשב הזה מגיעים מחבילות המערכת',
  en: "On this computer, Quillo's updates come from the system's packages",
};

let host: UpdaterHost | null = null;
let enabled = false;

const busy = (phase: UpdatePhase) => phase === 'downloading' || phase === 'installing';

function withLimit<T>(work: Promise<T>, ms: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no answer within ${ms} ms`)), ms);
    work.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** Looks for an update; `asked` when the user asked (menu, start screen). */
export async function checkForUpdates(asked = false): Promise<void> {
  const updater = host;
  if (!enabled || !updater) return;
  const state = UpdateStore.get();
  if (busy(state.phase) || (asked && state.checking)) return;
  if (asked) UpdateStore.set({ checking: true });
  try {
    let found: UpdateHandle | null;
    try {
      found = await withLimit(updater.check(CHECK_LIMIT_MS), CHECK_LIMIT_MS);
    } catch (error) {
      platform.log?.(`update check: ${errorText(error)}`);
      if (asked) {
        showToast('error', { he: 'לא ניתן לבדוק עדכונים כרגע', en: "Couldn't check for updates" }, {
          body: { he: 'בדקו את החיבור לאינטרנט ונסו שוב', en: 'Check your internet connection and try again' },
        });
      }
      return;
    }
    if (found) {
      // An installation started while this check ran keeps its own handle.
      if (busy(UpdateStore.get().phase)) {
        void updater.release(found).catch(() => {});
        return;
      }
      const held = UpdateStore.get().update;
      if (!held || held.version !== found.version) platform.log?.(`update available: ${found.version}`);
      UpdateStore.set({ update: found, phase: 'available' });
      if (held && held.rid !== found.rid) void Promise.resolve(updater.release(held)).catch(() => {});
      if (asked) {
        const version = found.version;
        showToast('info', { he: `יש גרסה חדשה: ${version}`, en: `A new version is out: ${version}` }, {
          ms: NEW_VERSION_TOAST_MS,
          ...(found.installable
            ? {
                body: {
                  he: 'ההתקנה לוקחת כמה שניות, והאפליקציה נפתחת מחדש',
                  en: 'Installing takes a few seconds; the app then reopens',
                },
                action: { label: { he: 'עדכון עכשיו', en: 'Update now' }, run: () => void installUpdate() },
              }
            : { body: SYSTEM_PACKAGES }),
        });
      }
    } else if (asked) {
      const current = UpdateStore.get().current;
      showToast('success', { he: 'יש לכם את הגרסה העדכנית', en: "You're up to date" }, {
        body: current ? { he: `Quillo ${current}`, en: `Quillo ${current}` } : undefined,
      });
    }
  } finally {
    if (asked) UpdateStore.set({ checking: false });
  }
}

/** Downloads and installs the update found, then restarts the app. */
export async function installUpdate(): Promise<void> {
  const updater = host;
  const { update, phase } = UpdateStore.get();
  if (!updater || !update || busy(phase) || !update.installable) return;
  if (!(await confirmDiscardStamps())) return;
  // The question may have been answered after another installation began.
  if (busy(UpdateStore.get().phase)) return;
  UpdateStore.set({ phase: 'downloading', progress: null });
  let total = 0;
  let received = 0;
  try {
    await updater.downloadAndInstall(update, (event) => {
      if (event.event === 'Started') {
        total = event.contentLength && event.contentLength > 0 ? event.contentLength : 0;
      } else if (event.event === 'Progress') {
        received += event.chunkLength;
        UpdateStore.set({ progress: total > 0 ? Math.min(1, received / total) : null });
      } else {
        UpdateStore.set({ phase: 'installing', progress: 1 });
      }
    });
    UpdateStore.set({ phase: 'installing', progress: 1 });
    await updater.restart();
  } catch (error) {
    console.warn('update install:', error);
    UpdateStore.set({ phase: 'failed', progress: null });
    showToast('error', { he: 'העדכון לא הותקן', en: "The update wasn't installed" }, {
      body: { he: 'אפשר לנסות שוב מהכפתור למעלה', en: 'You can try again from the button at the top' },
    });
  }
}

let started = false;

/** Once, by the application root after it mounts: the running version, then
 *  a check 5 s after start and every six hours. */
export function startUpdates(updater: UpdaterHost | null = desktopUpdater()): () => void {
  if (started || platform.kind !== 'desktop' || !updater) return () => {};
  started = true;
  host = updater;
  updater.appVersion().then(
    (current) => UpdateStore.set({ current }),
    () => {},
  );
  if (!platform.selfUpdates) return () => {};
  enabled = true;
  let every: ReturnType<typeof setInterval> | undefined;
  const first = setTimeout(() => {
    void checkForUpdates();
    every = setInterval(() => void checkForUpdates(), CHECK_EVERY_MS);
  }, FIRST_CHECK_MS);
  return () => {
    clearTimeout(first);
    if (every) clearInterval(every);
    started = false;
  };
}

/** For tests: forget the host and the state. */
export function resetUpdates(): void {
  started = false;
  enabled = false;
  host = null;
  UpdateStore.set({ current: null, update: null, phase: 'idle', progress: null, checking: false });
}

function handleOf(answer: unknown): UpdateHandle | null {
  const a = answer as Record<string, unknown> | null;
  if (!a || a.available !== true) return null;
  if (typeof a.rid !== 'number' || typeof a.version !== 'string') throw new Error('unexpected updater answer');
  return {
    rid: a.rid,
    version: a.version,
    body: typeof a.body === 'string' ? a.body : '',
    date: typeof a.date === 'string' ? a.date : null,
    installable: a.installable !== false,
  };
}

/** The desktop shell's updater, process control and application information. */
function desktopUpdater(): UpdaterHost | null {
  const bridge = typeof window !== 'undefined' ? window.__QUILLO__ : undefined;
  if (!bridge) return null;
  return {
    async appVersion() {
      const info = (await bridge.facility('app.info')) as { version?: unknown } | null;
      if (typeof info?.version !== 'string' || !info.version) throw new Error('no version');
      return info.version;
    },
    async check(timeoutMs) {
      return handleOf(await bridge.facility('updater.check', { timeout: timeoutMs }));
    },
    async downloadAndInstall(update, onEvent) {
      const stop = bridge.listen('updater-progress', (payload) => {
        const p = payload as (UpdateProgressEvent & { rid?: number }) | null;
        if (p && p.rid === update.rid) onEvent(p);
      });
      try {
        await bridge.facility('updater.download_and_install', { rid: update.rid });
      } finally {
        void Promise.resolve(stop).then((off) => off());
      }
    },
    async release(update) {
      await bridge.facility('resources.close', { rid: update.rid });
    },
    async restart() {
      await bridge.facility('process.restart');
    },
  };
}
