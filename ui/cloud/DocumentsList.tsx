// The organization's documents: the account panel's card while signed in
// with an organization. Search waits for a pause in typing; an answer
// overtaken by a newer request is dropped.
import { useEffect, useState } from 'react';
import { Cloud, FileText, RefreshCw, Search } from 'lucide-react';
import { BusyStore, IconButton, showToast, Spinner } from '@/foundation/kit';
import { formatRelativeTime, useLang, useLocalize, type LocalizedText } from '@/foundation/i18n';
import { useStore } from '@/foundation/store';
import { apiErrorText } from './api';
import { AuthStore } from './AuthStore';
import { openCloudDocument, statusBadge } from './documents';
import { listDocuments } from './endpoints';
import { SignOutButton } from './OrganizationChooser';
import { isSignable, type CloudDocument } from './records';

const T = {
  heading: { he: 'המסמכים ב-Quillo', en: 'Documents in Quillo' },
  organization: { he: 'ארגון', en: 'Organization' },
  refresh: { he: 'רענון', en: 'Refresh' },
  search: { he: 'חיפוש מסמכים', en: 'Search documents' },
  notFound: { he: 'לא נמצאו מסמכים', en: 'No documents found' },
  none: { he: 'אין עדיין מסמכים בארגון', en: 'No documents yet' },
  switchFailed: { he: 'החלפת הארגון נכשלה', en: "Couldn't switch the organization" },
} satisfies Record<string, LocalizedText>;

export const SEARCH_PAUSE_MS = 300;

/** Newest first, by the texts of `updated_at`. */
export function sortByUpdated(list: readonly CloudDocument[]): CloudDocument[] {
  return [...list].sort((a, b) => (a.updated_at < b.updated_at ? 1 : a.updated_at > b.updated_at ? -1 : 0));
}

export function DocumentsCard() {
  const t = useLocalize();
  const me = useStore(AuthStore, (s) => s.me)!;
  const tenantId = me.tenant_id;
  const tenants = me.tenants ?? [];
  const current = tenants.find((x) => x.id === tenantId);
  const [search, setSearch] = useState('');
  const [reload, setReload] = useState(0);
  const [list, setList] = useState<CloudDocument[] | null>(null);
  const [error, setError] = useState<LocalizedText | null>(null);
  // A document being opened takes the organization chosen when it started.
  const busy = useStore(BusyStore, (s) => s.busy !== null);

  useEffect(() => {
    let stale = false;
    setError(null);
    const q = search.trim();
    const run = () => {
      listDocuments(q || undefined).then(
        (answer) => {
          if (!stale) setList(sortByUpdated(answer));
        },
        (e) => {
          if (!stale) setError(apiErrorText(e));
        },
      );
    };
    let timer: ReturnType<typeof setTimeout> | undefined;
    if (search === '') run();
    else timer = setTimeout(run, SEARCH_PAUSE_MS);
    return () => {
      stale = true;
      clearTimeout(timer);
    };
  }, [search, tenantId, reload]);

  return (
    <section className="q-card q-cloud-card" data-cloud="documents">
      <div className="q-cloud-head">
        <Cloud size={20} aria-hidden />
        <div className="q-cloud-title">
          <h2 className="q-card-heading">{t(T.heading)}</h2>
          {tenants.length < 2 ? (
            <span className="q-cloud-org">{current?.name ?? ''}</span>
          ) : (
            <select
              className="q-cloud-org-select"
              aria-label={t(T.organization)}
              value={String(tenantId)}
              disabled={busy}
              onChange={(e) => {
                const next = tenants.find((x) => String(x.id) === e.target.value);
                // A refusal leaves the organization and its list as they were.
                if (next)
                  AuthStore.switchTenant(next.id).catch((failure) => {
                    console.warn('switch organization:', failure);
                    showToast('error', T.switchFailed, { body: apiErrorText(failure) });
                  });
              }}
            >
              {tenants.map((x) => (
                <option key={String(x.id)} value={String(x.id)}>
                  {x.name}
                </option>
              ))}
            </select>
          )}
        </div>
        <span className="q-cloud-head-gap" />
        <IconButton size="sm" icon={RefreshCw} label={T.refresh} onClick={() => setReload((n) => n + 1)} />
        <SignOutButton />
      </div>
      <label className="q-doc-search">
        <Search size={16} aria-hidden />
        <input type="search" value={search} placeholder={t(T.search)} aria-label={t(T.search)} onChange={(e) => setSearch(e.target.value)} />
      </label>
      <div className="q-doc-list" data-documents="">
        {error ? (
          <p className="q-doc-list-error" role="alert">
            {t(error)}
          </p>
        ) : !list ? (
          <div className="q-doc-list-wait">
            <Spinner size={22} />
          </div>
        ) : list.length === 0 ? (
          <p className="q-doc-list-empty">{t(search.trim() ? T.notFound : T.none)}</p>
        ) : (
          list.map((doc) => <DocumentRow key={String(doc.id)} doc={doc} />)
        )}
      </div>
    </section>
  );
}

function DocumentRow({ doc }: { doc: CloudDocument }) {
  const t = useLocalize();
  const lang = useLang();
  const busy = useStore(BusyStore, (s) => s.busy !== null);
  const pdf = isSignable(doc);
  const badge = statusBadge(doc.status);
  return (
    <button type="button" className="q-doc-row" disabled={busy} data-document-id={String(doc.id)} onClick={() => void openCloudDocument(doc)}>
      <span className={`q-doc-icon${pdf ? ' q-doc-icon-pdf' : ''}`}>
        <FileText size={18} aria-hidden />
        {pdf && <span className="q-doc-pdf">PDF</span>}
      </span>
      <span className="q-doc-text">
        <span className="q-doc-title">{doc.title}</span>
        <span className="q-doc-time">{formatRelativeTime(doc.updated_at, lang)}</span>
      </span>
      <span
        className="q-doc-badge"
        style={{ background: `var(${badge.background})`, color: `var(${badge.color})` }}
        data-status-group=""
      >
        {t(badge.label)}
      </span>
    </button>
  );
}
