import { Cloud, ExternalLink, RefreshCw } from 'lucide-react';
import { Button, Spinner } from '@/foundation/kit';
import { useLocalize, type LocalizedText } from '@/foundation/i18n';
import { platform } from '@/foundation/platform';
import { isPlaceholderAddress } from '@/foundation/serviceAddress';
import { useStore } from '@/foundation/store';
import { NETWORK_TEXT, openInBrowser } from './api';
import { AuthStore, hasOrganization } from './AuthStore';
import { LoginForm, NO_CLOUD_SERVICE } from './LoginForm';
import { DocumentsCard } from './DocumentsList';
import { OrganizationChooser } from './OrganizationChooser';
import { DEFAULT_SERVER, ServerStore } from './ServerStore';
import './cloud.css';

const OFF_HEADING: LocalizedText = { he: 'Quillo בענן', en: 'Quillo cloud' };
const OFF_TEXT: LocalizedText = {
  he: 'הצפייה והחתימה כאן נעשות במחשב שלכם בלבד, והקבצים לא עולים לשום מקום. את המסמכים של הארגון אפשר לפתוח באפליקציית הדסקטופ או באתר של Quillo.',
  en: "Viewing and signing here happen on your computer only — files aren't uploaded anywhere. Your organization's documents open in the desktop app or on the Quillo website.",
};
const OFF_LINK: LocalizedText = { he: 'לאתר של Quillo', en: 'Open Quillo' };
const LOGIN_HEADING: LocalizedText = { he: 'התחברות ל-Quillo', en: 'Sign in to Quillo' };
const LOGIN_TEXT: LocalizedText = {
  he: 'פתחו את המסמכים של הארגון, חתמו עליהם עם החתימות השמורות והעלו קבצים מהמחשב.',
  en: "Open your organization's documents, sign them with its saved signatures, and upload files from this computer.",
};
const RETRY: LocalizedText = { he: 'ניסיון חוזר', en: 'Retry' };

/** The start screen's cloud card: whichever state the session is in. */
export function AccountPanel() {
  const phase = useStore(AuthStore, (s) => s.phase);
  const me = useStore(AuthStore, (s) => s.me);
  const organization = useStore(AuthStore, hasOrganization);
  if (!platform.cloud) return <CloudOffCard />;
  if (phase === 'restoring')
    return (
      <section className="q-card q-account-card" aria-busy="true">
        <Spinner size={28} />
      </section>
    );
  if (phase === 'signed-out' || !me) return <LoginPanel />;
  if (organization) return <DocumentsCard />;
  return <OrganizationChooser />;
}

function CloudOffCard() {
  const t = useLocalize();
  return (
    <section className="q-card q-account-card">
      <span className="q-account-icon">
        <Cloud size={26} aria-hidden />
      </span>
      <h2 className="q-card-heading">{t(OFF_HEADING)}</h2>
      <p className="q-muted">{t(OFF_TEXT)}</p>
      <a
        className="q-link"
        href={DEFAULT_SERVER}
        target="_blank"
        rel="noopener noreferrer"
        onClick={(e) => {
          e.preventDefault();
          void openInBrowser(DEFAULT_SERVER);
        }}
      >
        {t(OFF_LINK)}
        <ExternalLink size={14} aria-hidden />
      </a>
    </section>
  );
}

function LoginPanel() {
  const t = useLocalize();
  const offline = useStore(AuthStore, (s) => s.offline);
  const unset = useStore(ServerStore, (s) => isPlaceholderAddress(s.server));
  return (
    <section className="q-card q-cloud-card q-login-panel">
      {unset ? (
        <p className="q-no-service" role="note">
          {t(NO_CLOUD_SERVICE)}
        </p>
      ) : offline && (
        <div className="q-offline" role="status">
          <span>{t(NETWORK_TEXT)}</span>
          <Button variant="ghost" size="sm" icon={RefreshCw} label={RETRY} onClick={() => void AuthStore.restore()} />
        </div>
      )}
      <span className="q-account-icon">
        <Cloud size={26} aria-hidden />
      </span>
      <h2 className="q-card-heading">{t(LOGIN_HEADING)}</h2>
      <p className="q-muted">{t(LOGIN_TEXT)}</p>
      <LoginForm />
    </section>
  );
}
