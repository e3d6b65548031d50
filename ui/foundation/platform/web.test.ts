// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FORMATS } from './types';
import { createWebPlatform } from './web';

type PickerWindow = Window & { showSaveFilePicker?: unknown };

afterEach(() => {
  delete (window as PickerWindow).showSaveFilePicker;
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('web platform', () => {
  it('cannot open files by path', async () => {
    await expect(createWebPlatform().readPath('/a.pdf')).rejects.toThrow(/^Opening files by path needs the desktop app$/);
  });

  it('saves through the picker with the format as its one file type', async () => {
    const written: unknown[] = [];
    const picker = vi.fn(async () => ({
      name: 'chosen.jpg',
      createWritable: async () => ({ write: async (b: unknown) => void written.push(b), close: async () => {} }),
    }));
    (window as PickerWindow).showSaveFilePicker = picker;
    const bytes = new Uint8Array([9]);
    expect(await createWebPlatform().saveFile(bytes, 'page 1.jpg', FORMATS.jpeg)).toEqual({ name: 'chosen.jpg' });
    expect(picker).toHaveBeenCalledWith({
      suggestedName: 'page 1.jpg',
      types: [{ description: 'JPEG', accept: { 'image/jpeg': ['.jpg', '.jpeg'] } }],
    });
    expect(written).toEqual([bytes]);
  });

  it('treats a cancelled picker as no save, and any other picker failure as a download', async () => {
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {});
    URL.createObjectURL = vi.fn(() => 'blob:x');
    URL.revokeObjectURL = vi.fn();

    (window as PickerWindow).showSaveFilePicker = async () => {
      throw new DOMException('The user aborted a request.', 'AbortError');
    };
    expect(await createWebPlatform().saveFile(new Uint8Array(), 'a.pdf', FORMATS.pdf)).toBeNull();
    expect(click).not.toHaveBeenCalled();

    (window as PickerWindow).showSaveFilePicker = async () => {
      throw new DOMException('Not allowed', 'SecurityError');
    };
    expect(await createWebPlatform().saveFile(new Uint8Array(), 'a.pdf', FORMATS.pdf)).toEqual({ name: 'a.pdf' });
    expect(click).toHaveBeenCalledTimes(1);
  });

  it('downloads without a picker: typed blob, named link removed at once, address released after 60 s', async () => {
    vi.useFakeTimers();
    let blob: Blob | undefined;
    URL.createObjectURL = vi.fn((b: Blob) => ((blob = b), 'blob:quillo/1'));
    URL.revokeObjectURL = vi.fn();
    let clicked: HTMLAnchorElement | undefined;
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked = this;
      expect(this.isConnected).toBe(true);
    });

    const saved = await createWebPlatform().saveFile(new Uint8Array([1, 2]), 'חוזה - signed.pdf', FORMATS.pdf);
    expect(saved).toEqual({ name: 'חוזה - signed.pdf' });
    expect(clicked?.download).toBe('חוזה - signed.pdf');
    expect(clicked?.href).toBe('blob:quillo/1');
    expect(clicked?.isConnected).toBe(false);
    expect(blob?.type).toBe('application/pdf');
    expect(blob?.size).toBe(2);

    vi.advanceTimersByTime(59_999);
    expect(URL.revokeObjectURL).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:quillo/1');
  });

  it('keeps secrets in session storage and opens addresses without an opener', async () => {
    const platform = createWebPlatform();
    await platform.secrets.set('session-token', 'abc');
    expect(sessionStorage.getItem('session-token')).toBe('abc');
    expect(await platform.secrets.get('session-token')).toBe('abc');
    await platform.secrets.remove('session-token');
    expect(await platform.secrets.get('session-token')).toBeNull();

    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    await platform.openUrl('https://quillo.example/send');
    expect(open).toHaveBeenCalledWith('https://quillo.example/send', '_blank', 'noopener,noreferrer');
    expect([platform.cloud, platform.selfUpdates, platform.init, platform.reveal]).toEqual([false, false, undefined, undefined]);
  });
});
