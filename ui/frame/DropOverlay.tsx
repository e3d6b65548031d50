import { FileText } from 'lucide-react';
import { createPortal } from 'react-dom';
import { useLocalize, type LocalizedText } from '@/foundation/i18n';
import { useStore } from '@/foundation/store';
import { DropOverlayStore } from './dropTarget';

const DROP: LocalizedText = { he: 'שחררו כדי לפתוח את הקובץ', en: 'Drop to open the file' };

/** Drawn above dialogs and toasts while files are dragged over the window;
 *  it lets every pointer event through to what lies below. */
export function DropOverlay() {
  const t = useLocalize();
  const active = useStore(DropOverlayStore, (s) => s.active);
  if (!active) return null;
  return createPortal(
    <div className="q-drop-overlay q-fade-in" data-drop-overlay>
      <div className="q-drop-card">
        <FileText size={32} aria-hidden />
        <span>{t(DROP)}</span>
      </div>
    </div>,
    document.body,
  );
}
