import { Cloud, CloudUpload, FolderOpen, Languages, PanelLeft, Redo2, Sparkles, Undo2, X } from 'lucide-react';
import { BusyStore, Button, IconButton, Logo, Spinner } from '@/foundation/kit';
import { setLang, useLang, useLocalize, type LocalizedText } from '@/foundation/i18n';
import { useStore } from '@/foundation/store';
import { DocumentStore } from '@/document/DocumentStore';
import { openFromDialog } from '@/document/opening';
import { ViewStore } from '@/viewer/ViewStore';
import { AccountMenu } from '@/cloud/AccountMenu';
import { AuthStore, hasOrganization } from '@/cloud/AuthStore';
import { uploadToCloud } from '@/cloud/documents';
import { ExportMenu } from './ExportMenu';
import { MainMenu } from './MainMenu';
import { PageIndicator } from './PageIndicator';
import { SignMenu } from './SignMenu';
import { UpdateBadge } from './UpdateBadge';
import { ZoomControl } from './ZoomControl';
import { redoHint, withShortcut } from './hints';
import { closeDocumentAndPanels } from './documentActions';

const PAGES: LocalizedText = { he: 'עמודים', en: 'Pages' };
const HOME: LocalizedText = { he: 'לעמוד הבית', en: 'Home' };
const UNSAVED: LocalizedText = { he: 'יש שינויים שלא נשמרו', en: 'Unsaved changes' };
const OPEN = withShortcut({ he: 'פתיחת קובץ', en: 'Open a file' }, 'O');
const UNDO = withShortcut({ he: 'ביטול', en: 'Undo' }, 'Z');
const REDO = redoHint({ he: 'ביצוע מחדש', en: 'Redo' });
const CLOSE: LocalizedText = { he: 'סגירת המסמך', en: 'Close the document' };
const UPLOAD: LocalizedText = { he: 'העלאה ל-Quillo', en: 'Upload to Quillo' };
const ASSISTANT: LocalizedText = {
  he: 'עוזר ה-AI: שאלות על המסמך ומילוי הפרטים החסרים',
  en: 'AI assistant: questions about the document, and filling in its blanks',
};
// Each label is written in the language it switches to.
const TO_ENGLISH: LocalizedText = { he: 'Switch to English', en: 'Switch to English' };
const TO_HEBREW: LocalizedText = { he: 'מעבר לעברית', en: 'מעבר לעברית' };

export function Header() {
  const t = useLocalize();
  const file = useStore(DocumentStore, (s) => s.file);
  const ready = useStore(DocumentStore, (s) => s.status === 'ready');
  const hasStamps = useStore(DocumentStore, (s) => s.stamps.length > 0);
  const canUndo = useStore(DocumentStore, (s) => (s.history?.past.length ?? 0) > 0);
  const canRedo = useStore(DocumentStore, (s) => (s.history?.future.length ?? 0) > 0);
  const sidebar = useStore(ViewStore, (s) => s.sidebar);
  const busy = useStore(BusyStore, (s) => s.busy);
  const ai = useStore(ViewStore, (s) => s.ai);
  const organization = useStore(AuthStore, hasOrganization);
  const origin = file?.origin;

  return (
    <header className="q-header">
      {file && (
        <IconButton
          className="q-mirror-rtl"
          icon={PanelLeft}
          label={PAGES}
          active={sidebar}
          disabled={!ready}
          onClick={() => ViewStore.toggleSidebar()}
        />
      )}
      <button type="button" className="q-home" title={t(HOME)} aria-label={file ? t(HOME) : `Quillo, ${t(HOME)}`} onClick={() => void closeDocumentAndPanels()}>
        <Logo />
        {!file && (
          <span className="q-home-name" dir="ltr">
            Quillo
          </span>
        )}
      </button>
      {file && (
        <div className="q-file">
          <span className="q-file-name" title={file.name}>
            {file.name}
          </span>
          {file.origin.kind === 'cloud' && (
            <span className="q-cloud-pill">
              <Cloud size={12} aria-hidden />
              <span dir="ltr">Quillo</span>
            </span>
          )}
          {hasStamps && <span className="q-unsaved-dot" title={t(UNSAVED)} aria-label={t(UNSAVED)} role="img" />}
        </div>
      )}
      <div className="q-header-gap" />
      {busy && (
        <div className="q-busy-pill" role="status">
          <Spinner size={14} />
          <span>{t(busy)}</span>
        </div>
      )}
      {file && ready && (
        <div className="q-toolbar">
          <ZoomControl />
          <PageIndicator />
          <div className="q-divider" />
          <IconButton className="q-mirror-rtl" icon={Undo2} label={UNDO} disabled={!canUndo} onClick={() => DocumentStore.undo()} />
          <IconButton className="q-mirror-rtl" icon={Redo2} label={REDO} disabled={!canRedo} onClick={() => DocumentStore.redo()} />
          <div className="q-divider" />
          <IconButton icon={FolderOpen} label={OPEN} onClick={() => void openFromDialog()} />
          <ExportMenu />
          {organization && origin?.kind === 'local' && (
            <IconButton icon={CloudUpload} label={UPLOAD} disabled={busy !== null} onClick={() => void uploadToCloud()} />
          )}
          {organization && origin?.kind === 'cloud' && origin.signable && (
            <Button
              size="sm"
              icon={Sparkles}
              className="q-ai-toggle"
              aria-pressed={ai}
              title={t(ASSISTANT)}
              onClick={() => ViewStore.setAI(!ai)}
            >
              <span dir="ltr">AI</span>
            </Button>
          )}
          <SignMenu />
          <IconButton icon={X} label={CLOSE} onClick={() => void closeDocumentAndPanels()} />
        </div>
      )}
      <UpdateBadge />
      <div className="q-divider" />
      <LanguageToggle />
      <AccountMenu />
      <MainMenu />
    </header>
  );
}

function LanguageToggle() {
  const lang = useLang();
  return (
    <IconButton
      icon={Languages}
      label={lang === 'he' ? TO_ENGLISH : TO_HEBREW}
      onClick={() => setLang(lang === 'he' ? 'en' : 'he')}
    />
  );
}
