import { Menu, RefreshCw } from 'lucide-react';
import { IconButton, MenuItem, Popover } from '@/foundation/kit';
import { isMac } from '@/foundation/helpers';
import type { LocalizedText } from '@/foundation/i18n';
import { platform } from '@/foundation/platform';
import { useStore } from '@/foundation/store';
import { checkForUpdates, UpdateStore } from './UpdateStore';

const MAIN_MENU: LocalizedText = { he: 'תפריט ראשי', en: 'Main menu' };
const CHECK: LocalizedText = { he: 'בדיקת עדכונים…', en: 'Check for Updates…' };
const CHECKING: LocalizedText = { he: 'בודק אם יש עדכון…', en: 'Checking for updates…' };

/** The header's main menu, where GTK apps keep what a Mac keeps in its menu
 *  bar: the version and a check for updates asked for by the user. Only in
 *  the desktop app that updates itself, and not on a Mac, whose menu bar has it. */
export function MainMenu() {
  const current = useStore(UpdateStore, (s) => s.current);
  const checking = useStore(UpdateStore, (s) => s.checking);
  if (platform.kind !== 'desktop' || !platform.selfUpdates || isMac) return null;
  return (
    <Popover
      width={240}
      trigger={({ open, toggle }) => (
        <IconButton icon={Menu} label={MAIN_MENU} active={open} aria-haspopup="menu" aria-expanded={open} onClick={toggle} />
      )}
      content={() => (
        <div role="menu" className="q-main-menu">
          {current && (
            <>
              <div className="q-main-menu-version" dir="ltr">
                Quillo {current}
              </div>
              <div className="q-menu-divider" role="separator" />
            </>
          )}
          <MenuItem
            icon={RefreshCw}
            label={checking ? CHECKING : CHECK}
            disabled={checking}
            onPress={() => void checkForUpdates(true)}
          />
        </div>
      )}
    />
  );
}
