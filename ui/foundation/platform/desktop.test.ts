// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import { setLang } from '../i18n';
import { createDesktopPlatform, defaultSavePath } from './desktop';
import { FORMATS, type QuilloBridge } from './types';

type Handler = (args: unknown, options?: { headers?: Record<string, string> }) => unknown;

/** A stand-in for the shell's page bridge that records every call. */
function fakeBridge(handlers: Record<string, Handler> = {}) {
  const calls: { kind: 'cmd' | 'fac'; name: string; args: unknown; headers?: Record<string, string> }[] = [];
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  const answer = async (name: string, args: unknown, options?: { headers?: Record<string, string> }) => {
    const handler = handlers[name];
    return handler ? handler(args, options) : null;
  };
  const bridge: QuilloBridge = {
    desktop: true,
    invoke: (name, args, options) => {
      calls.push({ kind: 'cmd', name, args, headers: options?.headers });
      return answer(name, args, options);
    },
    facility: (name, args) => {
      calls.push({ kind: 'fac', name, args });
      return answer(name, args);
    },
    fetch: vi.fn(),
    listen: (name, fn) => {
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name)!.add(fn);
      return () => listeners.get(name)!.delete(fn);
    },
  };
  const emit = (name: string) => listeners.get(name)?.forEach((fn) => fn(undefined));
  return { bridge, calls, listeners, emit };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('desktop saveFile', () => {
  it.each([
    ['x - signed.pdf', '/Users/a/Docs/x.pdf', '/Users/a/Docs/x - signed.pdf'],
    ['x - signed.pdf', 'C:\\Users\\a\\x.pdf', 'C:\\Users\\a\\x - signed.pdf'],
    ['x.pdf', undefined, 'x.pdf'],
    ['x.pdf', '/x.pdf', '/x.pdf'],
  ])('%j near %j opens at %j', (name, near, expected) => {
    expect(defaultSavePath(name, near)).toBe(expected);
  });

  it('shows the dialog with one filter, then writes raw bytes with the percent-encoded path', async () => {
    setLang('en');
    const chosen = "/Users/a/חוזה (1) final's.pdf";
    const { bridge, calls } = fakeBridge({ 'dialog.save': () => chosen, write_file: () => null });
    const bytes = new Uint8Array([1, 2, 3]);
    const saved = await createDesktopPlatform(bridge).saveFile(bytes, 'x - signed.pdf', FORMATS.pdf, '/Users/a/x.pdf');

    expect(saved).toEqual({ name: "חוזה (1) final's.pdf", path: chosen });
    expect(calls[0]).toMatchObject({
      name: 'dialog.save',
      args: {
        defaultPath: '/Users/a/x - signed.pdf',
        filters: [{ name: 'PDF', extensions: ['pdf'] }],
        replace: { question: 'A file named “{name}” already exists. Replace it?', replace: 'Replace', cancel: 'Cancel' },
      },
    });
    expect(calls[1].name).toBe('write_file');
    expect(calls[1].args).toBe(bytes);
    expect(calls[1].headers).toEqual({ 'x-path': "%2FUsers%2Fa%2F%D7%97%D7%95%D7%96%D7%94%20(1)%20final's.pdf" });
    expect(decodeURIComponent(calls[1].headers!['x-path'])).toBe(chosen);
  });

  it('labels the text filter in the language of the moment', async () => {
    const { bridge, calls } = fakeBridge({ 'dialog.save': () => null });
    const platform = createDesktopPlatform(bridge);
    setLang('he');
    await platform.saveFile(new Uint8Array(), 'a.txt', FORMATS.txt);
    setLang('en');
    await platform.saveFile(new Uint8Array(), 'a.txt', FORMATS.txt);
    const labels = calls.map((c) => (c.args as { filters: { name: string }[] }).filters[0].name);
    expect(labels).toEqual(['טקסט', 'Text']);
  });

  it('writes nothing when the dialog is cancelled, and rejects when the write fails', async () => {
    const cancelled = fakeBridge({ 'dialog.save': () => null });
    expect(await createDesktopPlatform(cancelled.bridge).saveFile(new Uint8Array(), 'a.pdf', FORMATS.pdf)).toBeNull();
    expect(cancelled.calls.map((c) => c.name)).toEqual(['dialog.save']);

    const failing = fakeBridge({
      'dialog.save': () => '/a.pdf',
      write_file: () => Promise.reject('disk full'),
    });
    await expect(createDesktopPlatform(failing.bridge).saveFile(new Uint8Array(), 'a.pdf', FORMATS.pdf)).rejects.toBe('disk full');
  });
});

describe('desktop files', () => {
  it('readPath sends path and a null bookmark and names the file by its last component', async () => {
    const { bridge, calls } = fakeBridge({ read_pdf: () => new Uint8Array([37, 80]) });
    const file = await createDesktopPlatform(bridge).readPath('C:\\Docs\\a.pdf');
    expect(file).toEqual({ name: 'a.pdf', bytes: new Uint8Array([37, 80]), path: 'C:\\Docs\\a.pdf' });
    expect(calls[0].args).toEqual({ path: 'C:\\Docs\\a.pdf', bookmark: null });
  });

  it('pickPdf reads the chosen path, and yields null when cancelled', async () => {
    const { bridge, calls } = fakeBridge({ 'dialog.open': () => '/tmp/b.pdf', read_pdf: () => new Uint8Array([1]) });
    expect(await createDesktopPlatform(bridge).pickPdf()).toMatchObject({ name: 'b.pdf', path: '/tmp/b.pdf' });
    expect(calls[0].args).toEqual({ filters: [{ name: 'PDF', extensions: ['pdf'] }] });
    expect(await createDesktopPlatform(fakeBridge().bridge).pickPdf()).toBeNull();
  });
});

describe('desktop onOpenFiles', () => {
  it('delivers files queued before subscribing in one callback, and later batches on the event', async () => {
    const queue = [['/a.pdf', '/b.pdf']];
    const { bridge, emit } = fakeBridge({ take_pending_files: () => queue.shift() ?? [] });
    const callback = vi.fn();
    createDesktopPlatform(bridge).onOpenFiles(callback);
    await flush();
    expect(callback.mock.calls).toEqual([[['/a.pdf', '/b.pdf']]]);

    emit('open-files-pending'); // empty queue: no call
    await flush();
    queue.push(['/c.pdf']);
    emit('open-files-pending');
    await flush();
    expect(callback.mock.calls).toEqual([[['/a.pdf', '/b.pdf']], [['/c.pdf']]]);
  });

  it('ignores a failing drain and tries again on the next event', async () => {
    let fail = true;
    const { bridge, emit } = fakeBridge({
      take_pending_files: () => (fail ? Promise.reject('no state') : ['/a.pdf']),
    });
    const callback = vi.fn();
    createDesktopPlatform(bridge).onOpenFiles(callback);
    await flush();
    fail = false;
    emit('open-files-pending');
    await flush();
    expect(callback.mock.calls).toEqual([[['/a.pdf']]]);
  });

  it('an unsubscribe called before the subscription completes removes it once it does', async () => {
    const { bridge, listeners } = fakeBridge({ take_pending_files: () => ['/a.pdf'] });
    let complete!: () => void;
    const done = new Promise<void>((r) => (complete = r));
    const listen = bridge.listen;
    bridge.listen = (name, fn) => done.then(() => listen(name, fn) as () => void);
    const callback = vi.fn();

    const unsubscribe = createDesktopPlatform(bridge).onOpenFiles(callback);
    unsubscribe();
    complete();
    await flush();
    expect(listeners.get('open-files-pending')?.size ?? 0).toBe(0);
    expect(callback).not.toHaveBeenCalled();
  });
});

describe('desktop log forwarding', () => {
  const saved = { warn: console.warn, error: console.error };
  type ConsoleFn = (...args: unknown[]) => void;
  let originals: { warn: Mock<ConsoleFn>; error: Mock<ConsoleFn> };

  beforeEach(() => {
    originals = { warn: vi.fn<ConsoleFn>(), error: vi.fn<ConsoleFn>() };
    console.warn = originals.warn;
    console.error = originals.error;
  });
  afterEach(() => {
    console.warn = saved.warn;
    console.error = saved.error;
  });

  /** Each platform installs its own window listeners; every test reads only its own records. */
  function install(write?: Handler) {
    const records: unknown[] = [];
    const { bridge } = fakeBridge({ 'log.write': write ?? ((args) => void records.push(args)) });
    createDesktopPlatform(bridge).init!();
    return records;
  }

  it('calls the original console first, then sends one record with each argument formatted', () => {
    const records = install();
    console.warn('save:', new Error('disk full'));
    const circular: Record<string, unknown> = {};
    circular.self = circular;
    console.error('open:', 'plain', { code: 2 }, 3, null, undefined, circular);
    class PdfPasswordError extends Error {
      name = 'PdfPasswordError';
    }
    console.error(new PdfPasswordError('needs a password'));

    expect(originals.warn).toHaveBeenCalledWith('save:', expect.any(Error));
    expect(records).toEqual([
      { level: 'warn', message: 'save: Error: disk full' },
      { level: 'error', message: 'open: plain {"code":2} 3 null undefined [object Object]' },
      { level: 'error', message: 'PdfPasswordError: needs a password' },
    ]);
  });

  it('forwards uncaught errors and unhandled rejections', () => {
    const records = install();
    window.dispatchEvent(new ErrorEvent('error', { error: new TypeError('x is undefined'), message: 'Uncaught TypeError: x is undefined' }));
    const rejection = new Event('unhandledrejection') as Event & { reason: unknown };
    rejection.reason = new RangeError('too far');
    window.dispatchEvent(rejection);
    expect(records).toMatchObject([
      { level: 'error', message: 'uncaught: x is undefined' },
      { level: 'error', message: 'unhandled: RangeError: too far' },
    ]);
  });

  it('never throws into the caller when the native log fails', async () => {
    install(() => {
      throw 'refused';
    });
    expect(() => console.error('boom')).not.toThrow();
    install(() => Promise.reject('refused'));
    expect(() => console.warn('boom')).not.toThrow();
    await flush();
    expect(originals.error).toHaveBeenCalledTimes(1);
  });
});
