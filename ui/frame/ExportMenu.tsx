import { FileDown } from 'lucide-react';
import { IconButton, MenuItem, MenuSection, Popover } from '@/foundation/kit';
import type { LocalizedText } from '@/foundation/i18n';
import { useStore } from '@/foundation/store';
import { DocumentStore } from '@/document/DocumentStore';
import { exportImages, exportText } from '@/document/exporting';
import { saveAndFinishSigning } from '@/signatures/saveSigned';
import { BusyStore } from '@/foundation/kit';
import { ViewStore } from '@/viewer/ViewStore';
import { shortcutHint } from './hints';

const SAVE_AND_EXPORT: LocalizedText = { he: 'שמירה וייצוא', en: 'Save & export' };
const SIGNED_COPY: LocalizedText = { he: 'עותק חתום (PDF)', en: 'Signed copy (PDF)' };
const COPY: LocalizedText = { he: 'עותק (PDF)', en: 'Copy (PDF)' };
const IMAGE: LocalizedText = { he: 'תמונה', en: 'Image' };
const TEXT: LocalizedText = { he: 'הטקסט של המסמך', en: "The document's text" };

const IMAGE_FORMATS = [
  { format: 'png', name: 'PNG', hint: '.png' },
  { format: 'jpeg', name: 'JPEG', hint: '.jpg' },
] as const;

function pageEntry(name: string, page: number, pages: number): LocalizedText {
  if (pages === 1) return { he: name, en: name };
  return { he: `${name} · עמוד ${page}`, en: `${name} · Page ${page}` };
}

function allPagesEntry(name: string): LocalizedText {
  return { he: `${name} · כל העמודים`, en: `${name} · All pages` };
}

/** The header's menu for saving a copy and exporting pages or text. */
export function ExportMenu() {
  const busy = useStore(BusyStore, (s) => s.busy !== null);
  const hasStamps = useStore(DocumentStore, (s) => s.stamps.length > 0);
  const pages = useStore(DocumentStore, (s) => s.sizes.length);
  const page = useStore(ViewStore, (s) => s.page);
  return (
    <Popover
      width={288}
      trigger={({ open, toggle }) => (
        <IconButton icon={FileDown} label={SAVE_AND_EXPORT} active={open} disabled={busy} aria-haspopup="menu" aria-expanded={open} onClick={toggle} />
      )}
      content={() => (
        <div role="menu">
          <MenuItem label={hasStamps ? SIGNED_COPY : COPY} hint={shortcutHint('S')} onPress={() => void saveAndFinishSigning()} />
          <MenuSection label={IMAGE} />
          {IMAGE_FORMATS.map(({ format, name, hint }) => (
            <div key={format} role="none">
              <MenuItem label={pageEntry(name, page, pages)} hint={hint} onPress={() => void exportImages(format, page)} />
              {pages > 1 && <MenuItem label={allPagesEntry(name)} hint=".zip" onPress={() => void exportImages(format, 'all')} />}
            </div>
          ))}
          <div className="q-menu-divider" role="separator" />
          <MenuItem label={TEXT} hint=".txt" onPress={() => void exportText()} />
        </div>
      )}
    />
  );
}
