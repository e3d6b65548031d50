import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLang } from '@/foundation/i18n';
import { ToastStore } from '@/foundation/kit';

const fakePlatform = vi.hoisted(() => ({ kind: 'desktop' as 'desktop' | 'web', selfUpdates: true, log: vi.fn() }));
const confirm = vi.hoisted(() => ({ answer: true, asked: 0 }));
vi.mock('@/foundation/platform', () => ({ platform: fakePlatform }));
vi.mock('@/document/opening', () => ({
  confirmDiscardStamps: async () => {
    confirm.asked++;
    return confirm.answer;
  },
}));

const {
  CHECK_EVERY_MS,
  FIRST_CHECK_MS,
  UpdateStore,
  checkForUpdates,
  installUpdate,
  resetUpdates,
  startUpdates,
} = await import('./UpdateStore');
type UpdaterHost = import('./UpdateStore').UpdaterHost;
type UpdateHandle = import('./UpdateStore').UpdateHandle;

let rid = 0;
const offer = (version: string, extra: Partial<UpdateHandle> = {}): UpdateHandle => ({
  rid: ++rid,
  version,
  body: 'Faster saving',
  date: '2026-05-01T09:30:00Z',
  installable: true,
  ...extra,
});

function fakeHost(answers: Array<UpdateHandle | null | Error> = []) {
  const host = {
    appVersion: vi.fn(async () => '0.1.15'),
    check: vi.fn(async () => {
      const next = answers.length > 1 ? answers.shift()! : answers[0] ?? null;
      if (next instanceof Error) throw next;
      return next;
    }),
    downloadAndInstall: vi.fn<UpdaterHost['downloadAndInstall']>(async () => {}),
    release: vi.fn(async () => {}),
    restart: vi.fn(async () => {}),
  };
  return host;
}

const toasts = () => ToastStore.get().items.map((t) => [t.tone, t.title.en, t.body?.en ?? null, t.action?.label.en ?? null]);
const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  setLang('en');
  fakePlatform.kind = 'desktop';
  fakePlatform.selfUpdates = true;
  fakePlatform.log.mockClear();
  confirm.answer = true;
  confirm.asked = 0;
  ToastStore.set({ items: [] });
});

afterEach(() => {
  resetUpdates();
  vi.useRealTimers();
  setLang('he');
});

describe('checking for updates', () => {
  it('learns the version, checks 5 s after start and every six hours, and offers a newer version once logged', async () => {
    const host = fakeHost([null, offer('0.1.16'), offer('0.1.16')]);
    const stop = startUpdates(host);
    await flush();
    expect(UpdateStore.get().current).toBe('0.1.15');
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS - 1);
    expect(host.check).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(host.check).toHaveBeenCalledTimes(1);
    expect(UpdateStore.get().phase).toBe('idle'); // 204: nothing changes, nothing shown
    expect(toasts()).toEqual([]);

    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(UpdateStore.get()).toMatchObject({ phase: 'available', update: { version: '0.1.16' } });
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(host.check).toHaveBeenCalledTimes(3);
    expect(fakePlatform.log.mock.calls).toEqual([['update available: 0.1.16']]);
    // The replaced handle is let go.
    expect(host.release).toHaveBeenCalledTimes(1);
    expect(toasts()).toEqual([]);
    stop();
  });

  it('does nothing at all in the web variant, and fetches only the version without self-updates', async () => {
    fakePlatform.kind = 'web';
    const web = fakeHost();
    startUpdates(web);
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(web.appVersion).not.toHaveBeenCalled();
    resetUpdates();

    fakePlatform.kind = 'desktop';
    fakePlatform.selfUpdates = false;
    const host = fakeHost();
    startUpdates(host);
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(UpdateStore.get().current).toBe('0.1.15');
    expect(host.check).not.toHaveBeenCalled();
    await checkForUpdates(true);
    expect(host.check).not.toHaveBeenCalled();
  });

  it('answers a check the user asked for with a toast, and runs only one such check at a time', async () => {
    const host = fakeHost([null]);
    startUpdates(host);
    await flush();
    const first = checkForUpdates(true);
    expect(UpdateStore.get().checking).toBe(true);
    void checkForUpdates(true);
    await first;
    expect(host.check).toHaveBeenCalledTimes(1);
    expect(UpdateStore.get().checking).toBe(false);
    expect(toasts()).toEqual([['success', "You're up to date", 'Quillo 0.1.15', null]]);

    host.check.mockResolvedValueOnce(offer('0.1.16'));
    await checkForUpdates(true);
    expect(toasts().at(-1)).toEqual([
      'info',
      'A new version is out: 0.1.16',
      'Installing takes a few seconds; the app then reopens',
      'Update now',
    ]);

    // A check that fails afterwards leaves the offer as it was.
    host.check.mockRejectedValueOnce('the release feed answered HTTP 500');
    await checkForUpdates(true);
    expect(toasts().at(-1)).toEqual([
      'error',
      "Couldn't check for updates",
      'Check your internet connection and try again',
      null,
    ]);
    expect(fakePlatform.log).toHaveBeenLastCalledWith('update check: the release feed answered HTTP 500');
    expect(UpdateStore.get()).toMatchObject({ phase: 'available', update: { version: '0.1.16' } });
  });

  it('gives up on a check that gets no answer within 30 s', async () => {
    const host = fakeHost();
    host.check.mockReturnValueOnce(new Promise(() => {}));
    startUpdates(host);
    const asked = checkForUpdates(true);
    await vi.advanceTimersByTimeAsync(30_000);
    await asked;
    expect(UpdateStore.get().checking).toBe(false);
    expect(toasts().at(-1)?.[1]).toBe("Couldn't check for updates");
  });

  it("offers a system-installed copy's update without an install action", async () => {
    const host = fakeHost([offer('0.1.16', { installable: false })]);
    startUpdates(host);
    await checkForUpdates(true);
    expect(toasts().at(-1)).toEqual([
      'info',
      'A new version is out: 0.1.16',
      "On this computer, Quillo's updates come from the system's packages",
      null,
    ]);
    await installUpdate();
    expect(host.downloadAndInstall).not.toHaveBeenCalled();
  });
});

describe('installing an update', () => {
  async function offered(host: ReturnType<typeof fakeHost>) {
    startUpdates(host);
    await checkForUpdates();
    expect(UpdateStore.get().phase).toBe('available');
  }

  it('follows the download, installs, and restarts', async () => {
    const host = fakeHost([offer('0.1.16')]);
    const seen: Array<[string, number | null]> = [];
    host.downloadAndInstall.mockImplementation(async (_u, on) => {
      on({ event: 'Started', contentLength: 1000 });
      on({ event: 'Progress', chunkLength: 250 });
      on({ event: 'Progress', chunkLength: 1000 });
      on({ event: 'Finished' });
    });
    await offered(host);
    const off = UpdateStore.subscribe((s) => seen.push([s.phase, s.progress]));
    await installUpdate();
    off();
    expect(seen).toEqual([
      ['downloading', null],
      ['downloading', 0.25],
      ['downloading', 1],
      ['installing', 1],
    ]);
    expect(host.restart).toHaveBeenCalledTimes(1);
  });

  it('shows no percentage when the download announces no length', async () => {
    const host = fakeHost([offer('0.1.16')]);
    const progress: Array<number | null> = [];
    host.downloadAndInstall.mockImplementation(async (_u, on) => {
      on({ event: 'Started', contentLength: null });
      on({ event: 'Progress', chunkLength: 250 });
      progress.push(UpdateStore.get().progress);
    });
    await offered(host);
    await installUpdate();
    expect(progress).toEqual([null]);
  });

  it('asks before dropping unsaved signatures; declining changes nothing', async () => {
    const host = fakeHost([offer('0.1.16')]);
    await offered(host);
    confirm.answer = false;
    await installUpdate();
    expect(confirm.asked).toBe(1);
    expect(host.downloadAndInstall).not.toHaveBeenCalled();
    expect(UpdateStore.get().phase).toBe('available');
  });

  it('turns a failure into a retry, which a later check turns back into the offer', async () => {
    const host = fakeHost([offer('0.1.16')]);
    host.downloadAndInstall.mockRejectedValueOnce("the update's signature does not match the file");
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await offered(host);
    await installUpdate();
    expect(UpdateStore.get()).toMatchObject({ phase: 'failed', progress: null, update: { version: '0.1.16' } });
    expect(warn).toHaveBeenCalledWith('update install:', "the update's signature does not match the file");
    expect(toasts().at(-1)).toEqual([
      'error',
      "The update wasn't installed",
      'You can try again from the button at the top',
      null,
    ]);
    expect(host.restart).not.toHaveBeenCalled();
    await checkForUpdates();
    expect(UpdateStore.get().phase).toBe('available');
    warn.mockRestore();
  });

  it('starts one installation at a time and keeps checks from replacing its handle', async () => {
    const host = fakeHost([offer('0.1.16')]);
    let finish = () => {};
    host.downloadAndInstall.mockImplementation(() => new Promise<void>((ok) => (finish = ok)));
    await offered(host);
    const first = installUpdate();
    await flush();
    await installUpdate();
    await checkForUpdates();
    expect(host.downloadAndInstall).toHaveBeenCalledTimes(1);
    expect(host.check).toHaveBeenCalledTimes(1);
    finish();
    await first;
    expect(host.restart).toHaveBeenCalledTimes(1);
  });
});
