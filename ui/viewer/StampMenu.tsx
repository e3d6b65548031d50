import { Copy, MoreHorizontal } from 'lucide-react';
import { DocumentStore } from '@/document/DocumentStore';
import { MenuItem, Popover } from '@/foundation/kit';
import { textDirection, useLang, useLocalize, type LocalizedText } from '@/foundation/i18n';
import { useStore } from '@/foundation/store';
import { openCopyToPages } from './CopyToPagesDialog';

const MORE: LocalizedText = { he: 'עוד פעולות', en: 'More actions' };
const COPY_TO_PAGES: LocalizedText = { he: 'העתקה לעמודים…', en: 'Copy to pages…' };

/** The menu of a selected stamp. Presses inside it neither drag the stamp nor
 *  take the focus from a text box being edited. */
export function StampMenu({ stampId, className }: { stampId: string; className: string }) {
  const t = useLocalize();
  const lang = useLang();
  const pages = useStore(DocumentStore, (s) => s.sizes.length);
  return (
    <div
      className={`stamp-menu ${className}`}
      onPointerDown={(e) => {
        e.stopPropagation();
        e.preventDefault();
      }}
      onMouseDown={(e) => e.preventDefault()}
    >
      <Popover
        width={220}
        trigger={({ open, toggle }) => (
          <button
            type="button"
            className="stamp-menu__button"
            data-action="menu"
            aria-label={t(MORE)}
            title={t(MORE)}
            aria-haspopup="menu"
            aria-expanded={open}
            onClick={toggle}
          >
            <MoreHorizontal size={15} aria-hidden />
          </button>
        )}
        content={() => (
          <div role="menu" dir={textDirection(lang)}>
            <MenuItem label={COPY_TO_PAGES} icon={Copy} disabled={pages < 2} onPress={() => openCopyToPages(stampId)} />
          </div>
        )}
      />
    </div>
  );
}
