import { FileText, Sparkles, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { Button, Kbd, Spinner } from '@/foundation/kit';
import { isMac } from '@/foundation/helpers';
import { formatRelativeTime, useLang, useLocalize, type LocalizedText } from '@/foundation/i18n';
import { platform } from '@/foundation/platform';
import { useStore } from '@/foundation/store';
import { openFromDialog, openPath, openSample } from '@/document/opening';
import { RecentFiles } from '@/document/RecentFiles';
import { AccountPanel } from '@/cloud/AccountPanel';
import { checkForUpdates, UpdateStore } from './UpdateStore';

const HEADING: LocalizedText = { he: 'צפייה וחתימה על PDF', en: 'View and sign PDFs' };
const LEAD: LocalizedText = {
  he: 'הקבצים נפתחים ונחתמים במחשב שלכם — בלי להעלות אותם לשום מקום.',
  en: 'Files open and get signed on your computer — nothing is uploaded.',
};
const OPEN_PDF: LocalizedText = { he: 'פתיחת קובץ PDF', en: 'Open a PDF' };
const OR_DRAG: LocalizedText = { he: 'או גררו קובץ לכאן', en: 'or drag a file here' };
const SAMPLE: LocalizedText = { he: 'לנסות עם מסמך לדוגמה', en: 'Try a sample document' };
const TO_OPEN: LocalizedText = { he: 'לפתיחה', en: 'to open' };
const RECENT: LocalizedText = { he: 'נפתחו לאחרונה', en: 'Recent' };
const CLEAR: LocalizedText = { he: 'ניקוי הרשימה', en: 'Clear' };
const REMOVE: LocalizedText = { he: 'הסרה מהרשימה', en: 'Remove from the list' };
const DESKTOP_NOTE: LocalizedText = {
  he: 'יש גם אפליקציה למחשב (Linux) שפותחת קובצי PDF ישירות מהתיקיות.',
  en: 'There is also a desktop app (Linux) that opens PDFs straight from your folders.',
};

export function StartScreen() {
  return (
    <div className="q-start">
      <div className="q-start-grid">
        <div className="q-start-main">
          <OpenCard />
          {platform.kind === 'desktop' && <RecentCard />}
          <VersionLine />
          {platform.kind === 'web' && <WebNote />}
        </div>
        <div className="q-start-side">
          <AccountPanel />
        </div>
      </div>
    </div>
  );
}

function WebNote() {
  const t = useLocalize();
  return <p className="q-start-note">{t(DESKTOP_NOTE)}</p>;
}

function OpenCard() {
  const t = useLocalize();
  return (
    <section className="q-card q-open-card">
      <h1 className="q-start-heading">{t(HEADING)}</h1>
      <p className="q-muted">{t(LEAD)}</p>
      <button type="button" className="q-drop-button" onClick={() => void openFromDialog()}>
        <span className="q-drop-icon">
          <FileText size={28} aria-hidden />
        </span>
        <span className="q-drop-title">{t(OPEN_PDF)}</span>
        <span className="q-drop-sub">{t(OR_DRAG)}</span>
      </button>
      <div className="q-open-extras">
        <Button variant="ghost" size="sm" icon={Sparkles} label={SAMPLE} onClick={() => void openSample()} />
        <span className="q-open-keys">
          <span dir="ltr" className="q-keys">
            <Kbd>{isMac ? '⌘' : 'Ctrl'}</Kbd>
            <Kbd>O</Kbd>
          </span>
          <span>{t(TO_OPEN)}</span>
        </span>
      </div>
    </section>
  );
}

/** The path without its last component. */
export function folderOf(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut > 0 ? path.slice(0, cut) : cut === 0 ? path.slice(0, 1) : '';
}

/** Redraws every minute so relative times stay true. */
function useMinuteClock(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 60_000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

function RecentCard() {
  const t = useLocalize();
  const lang = useLang();
  const files = useStore(RecentFiles, (s) => s.files);
  const now = useMinuteClock();
  if (files.length === 0) return null;
  return (
    <section className="q-card q-recent-card">
      <div className="q-card-head">
        <h2 className="q-card-heading">{t(RECENT)}</h2>
        <button type="button" className="q-text-button" onClick={() => RecentFiles.clear()}>
          {t(CLEAR)}
        </button>
      </div>
      <ul className="q-recent-list">
        {files.map((entry) => (
          <li key={entry.path} className="q-recent-row">
            <button type="button" className="q-recent-open" title={entry.path} onClick={() => void openPath(entry.path)}>
              <FileText size={18} className="q-recent-icon" aria-hidden />
              <span className="q-recent-text">
                <span className="q-recent-name">{entry.name}</span>
                <span className="q-recent-folder" dir="ltr">
                  {folderOf(entry.path)}
                </span>
              </span>
              <span className="q-recent-time">{formatRelativeTime(entry.openedAt, lang, now)}</span>
            </button>
            <button
              type="button"
              className="q-recent-remove"
              aria-label={t(REMOVE)}
              title={t(REMOVE)}
              onClick={() => RecentFiles.remove(entry.path)}
            >
              <X size={14} aria-hidden />
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

function VersionLine() {
  const t = useLocalize();
  const version = useStore(UpdateStore, (s) => s.current);
  const checking = useStore(UpdateStore, (s) => s.checking);
  if (!version) return null;
  return (
    <p className="q-version">
      <span dir="ltr">Quillo {version}</span>
      {platform.selfUpdates && (
        <>
          {' · '}
          {checking ? (
            <span className="q-version-checking" role="status">
              <Spinner size={12} />
              {t({ he: 'בודק אם יש עדכון…', en: 'Checking for updates…' })}
            </span>
          ) : (
            <button type="button" className="q-version-check" onClick={() => void checkForUpdates(true)}>
              {t({ he: 'בדיקת עדכונים', en: 'Check for updates' })}
            </button>
          )}
        </>
      )}
    </p>
  );
}
