// The macOS menu bar, in the interface language. Items with a `role` are the
// system's standard items (their behaviour and shortcuts come from the
// system); only their texts are set here.
import { isMac } from '@/foundation/helpers';
import { LanguageStore, type Lang, type LocalizedText } from '@/foundation/i18n';
import { platform } from '@/foundation/platform';

export type MenuRole =
  | 'about'
  | 'services'
  | 'hide'
  | 'hideOthers'
  | 'showAll'
  | 'quit'
  | 'closeWindow'
  | 'undo'
  | 'redo'
  | 'cut'
  | 'copy'
  | 'paste'
  | 'selectAll'
  | 'fullscreen'
  | 'minimize'
  | 'zoom';

export type MenuEntry = { separator: true } | { role: MenuRole; text: string } | { id: string; text: string };

export interface MenuBar {
  menus: { title: string; items: MenuEntry[]; windowList?: true }[];
}

const SEP: MenuEntry = { separator: true };

function item(role: MenuRole, text: LocalizedText, lang: Lang): MenuEntry {
  return { role, text: text[lang] };
}

/** The menu bar's content; the update rows only when the app updates itself. */
export function buildMenuBar(lang: Lang, selfUpdates: boolean): MenuBar {
  const close = item('closeWindow', { he: 'סגירת החלון', en: 'Close Window' }, lang);
  const L = (he: string, en: string) => (lang === 'he' ? he : en);
  return {
    menus: [
      {
        title: 'Quillo',
        items: [
          item('about', { he: 'אודות Quillo', en: 'About Quillo' }, lang),
          SEP,
          ...(selfUpdates ? [{ id: 'check-updates', text: L('בדיקת עדכונים…', 'Check for Updates…') }, SEP] : []),
          item('services', { he: 'שירותים', en: 'Services' }, lang),
          SEP,
          item('hide', { he: 'הסתרת Quillo', en: 'Hide Quillo' }, lang),
          item('hideOthers', { he: 'הסתרת האחרים', en: 'Hide Others' }, lang),
          item('showAll', { he: 'הצגת הכול', en: 'Show All' }, lang),
          SEP,
          item('quit', { he: 'יציאה מ-Quillo', en: 'Quit Quillo' }, lang),
        ],
      },
      { title: L('קובץ', 'File'), items: [close] },
      {
        title: L('עריכה', 'Edit'),
        items: [
          item('undo', { he: 'ביטול', en: 'Undo' }, lang),
          item('redo', { he: 'ביצוע מחדש', en: 'Redo' }, lang),
          SEP,
          item('cut', { he: 'גזירה', en: 'Cut' }, lang),
          item('copy', { he: 'העתקה', en: 'Copy' }, lang),
          item('paste', { he: 'הדבקה', en: 'Paste' }, lang),
          item('selectAll', { he: 'בחירת הכול', en: 'Select All' }, lang),
        ],
      },
      { title: L('תצוגה', 'View'), items: [item('fullscreen', { he: 'מסך מלא', en: 'Enter Full Screen' }, lang)] },
      {
        title: L('חלון', 'Window'),
        windowList: true,
        items: [
          item('minimize', { he: 'מזעור', en: 'Minimize' }, lang),
          item('zoom', { he: 'הגדלה', en: 'Zoom' }, lang),
          SEP,
          close,
        ],
      },
    ],
  };
}

export interface MenuHost {
  /** Replaces the application menu (releasing the one it replaced) and makes
   *  the menu marked `windowList` the system's window list. */
  setApplicationMenu(bar: MenuBar): Promise<unknown>;
  /** Calls back with the id of a custom item the user chose. */
  onItem(fn: (id: string) => void): () => void;
}

export interface AppMenuOptions {
  host: MenuHost;
  selfUpdates: boolean;
  /** Starts an update check asked for by the user. */
  checkForUpdates?: () => void;
}

/** Builds the menu now and again on every language change, one build after
 *  another; a failed build leaves the previous menu and is logged. */
export function startAppMenu({ host, selfUpdates, checkForUpdates }: AppMenuOptions): () => void {
  let chain: Promise<unknown> = Promise.resolve();
  const build = (lang: Lang) => {
    chain = chain.then(() => host.setApplicationMenu(buildMenuBar(lang, selfUpdates && !!checkForUpdates))).catch((error) => {
      console.warn('menu:', error);
    });
  };
  build(LanguageStore.get().lang);
  const stopLang = LanguageStore.subscribe((s, prev) => {
    if (s.lang !== prev.lang) build(s.lang);
  });
  const stopItems = host.onItem((id) => {
    if (id === 'check-updates') checkForUpdates?.();
  });
  return () => {
    stopLang();
    stopItems();
  };
}

let installed = false;

/** Once per page, and only in the desktop app on a Mac; elsewhere the system
 *  has no application menu to fill. */
export function installAppMenu(checkForUpdates?: () => void): void {
  const bridge = typeof window !== 'undefined' ? window.__QUILLO__ : undefined;
  if (installed || platform.kind !== 'desktop' || !isMac || !bridge) return;
  installed = true;
  const host: MenuHost = {
    setApplicationMenu: (bar) => bridge.facility('menu.set_application_menu', bar),
    onItem(fn) {
      const off = bridge.listen('menu-item', (payload) => {
        if (typeof payload === 'string') fn(payload);
      });
      return () => void Promise.resolve(off).then((stop) => stop());
    },
  };
  startAppMenu({ host, selfUpdates: platform.selfUpdates, checkForUpdates });
}
