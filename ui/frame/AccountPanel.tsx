import { Cloud, ExternalLink } from 'lucide-react';
import { useLocalize, type LocalizedText } from '@/foundation/i18n';
import { platform } from '@/foundation/platform';
import { DEFAULT_SERVER } from './cloudOff';

const HEADING: LocalizedText = { he: 'Quillo בענן', en: 'Quillo cloud' };
const TEXT: LocalizedText = {
  he: 'הצפייה והחתימה כאן נעשות במחשב שלכם בלבד, והקבצים לא עולים לשום מקום. את המסמכים של הארגון אפשר לפתוח באפליקציית הדסקטופ או באתר של Quillo.',
  en: "Viewing and signing here happen on your computer only — files aren't uploaded anywhere. Your organization's documents open in the desktop app or on the Quillo website.",
};
const LINK: LocalizedText = { he: 'לאתר של Quillo', en: 'Open Quillo' };

/** The start screen's account card, in its cloud-off form. */
export function AccountPanel() {
  const t = useLocalize();
  return (
    <section className="q-card q-account-card">
      <span className="q-account-icon">
        <Cloud size={26} aria-hidden />
      </span>
      <h2 className="q-card-heading">{t(HEADING)}</h2>
      <p className="q-muted">{t(TEXT)}</p>
      <a
        className="q-link"
        href={DEFAULT_SERVER}
        target="_blank"
        rel="noopener noreferrer"
        onClick={(e) => {
          e.preventDefault();
          platform.openUrl(DEFAULT_SERVER).catch((error) => console.warn('open url:', error));
        }}
      >
        {t(LINK)}
        <ExternalLink size={14} aria-hidden />
      </a>
    </section>
  );
}
