import { afterEach, describe, expect, it, vi } from 'vitest';
import { setLang } from '@/foundation/i18n';
import { buildMenuBar, startAppMenu, type MenuBar, type MenuHost } from './appMenu';

const texts = (bar: MenuBar) => bar.menus.map((m) => [m.title, ...m.items.map((i) => ('text' in i ? i.text : '—'))]);

function fakeHost(setMenu: (bar: MenuBar) => Promise<unknown>) {
  let chosen: ((id: string) => void) | undefined;
  const host: MenuHost = {
    setApplicationMenu: vi.fn(setMenu),
    onItem: (fn) => {
      chosen = fn;
      return () => (chosen = undefined);
    },
  };
  return { host, choose: (id: string) => chosen?.(id) };
}

let stop: (() => void) | undefined;
afterEach(() => {
  stop?.();
  setLang('he');
});

describe('the menu bar', () => {
  it('has the update rows only when the app updates itself, and the Window menu as the window list', () => {
    const en = buildMenuBar('en', true);
    expect(texts(en)[0]).toEqual([
      'Quillo',
      'About Quillo',
      '—',
      'Check for Updates…',
      '—',
      'Services',
      '—',
      'Hide Quillo',
      'Hide Others',
      'Show All',
      '—',
      'Quit Quillo',
    ]);
    expect(en.menus[0].items).toContainEqual({ id: 'check-updates', text: 'Check for Updates…' });
    expect(texts(buildMenuBar('he', false))[0]).not.toContain('בדיקת עדכונים…');
    expect(en.menus.filter((m) => m.windowList).map((m) => m.title)).toEqual(['Window']);
    expect(texts(buildMenuBar('he', false)).map((m) => m[0])).toEqual(['Quillo', 'קובץ', 'עריכה', 'תצוגה', 'חלון']);
  });

  it('is rebuilt in the new language, one build after another, and a failed build is logged and passed over', async () => {
    setLang('he');
    const order: string[] = [];
    let release!: () => void;
    const first = new Promise<void>((ok) => (release = ok));
    let calls = 0;
    const { host } = fakeHost(async (bar) => {
      calls += 1;
      const title = bar.menus[1].title;
      order.push(`start ${title}`);
      if (calls === 1) await first;
      if (calls === 2) throw new Error('menu facility refused');
      order.push(`end ${title}`);
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    stop = startAppMenu({ host, selfUpdates: false });
    setLang('en');
    setLang('he');
    await Promise.resolve();
    // The second build waits for the first.
    expect(order).toEqual(['start קובץ']);
    release();
    await vi.waitFor(() => expect(order).toHaveLength(5));
    expect(order).toEqual(['start קובץ', 'end קובץ', 'start File', 'start קובץ', 'end קובץ']);
    expect(warn).toHaveBeenCalledWith('menu:', expect.any(Error));
    warn.mockRestore();
  });

  it('starts an update check from its item', async () => {
    const check = vi.fn();
    const { host, choose } = fakeHost(async () => {});
    stop = startAppMenu({ host, selfUpdates: true, checkForUpdates: check });
    choose('check-updates');
    expect(check).toHaveBeenCalledTimes(1);
    await vi.waitFor(() => expect(host.setApplicationMenu).toHaveBeenCalled());
    expect(texts(vi.mocked(host.setApplicationMenu).mock.calls[0][0])[0]).toContain('בדיקת עדכונים…');
  });
});
