import { Building2, LogOut } from 'lucide-react';
import { useState } from 'react';
import { Button } from '@/foundation/kit';
import { useLocalize, type LocalizedText } from '@/foundation/i18n';
import { useStore } from '@/foundation/store';
import { apiErrorText } from './api';
import { AuthStore } from './AuthStore';

const HEADING: LocalizedText = { he: 'בחירת ארגון', en: 'Choose an organization' };
const NONE: LocalizedText = { he: 'החשבון לא שייך לאף ארגון פעיל.', en: "This account isn't in any active organization." };
const SIGN_OUT: LocalizedText = { he: 'התנתקות', en: 'Sign out' };

export function SignOutButton() {
  return <Button variant="ghost" size="sm" icon={LogOut} label={SIGN_OUT} onClick={() => void AuthStore.logout()} />;
}

/** One button per organization of the account; a failure shows under the list. */
export function OrganizationList() {
  const t = useLocalize();
  const me = useStore(AuthStore, (s) => s.me);
  const tenants = me?.tenants ?? [];
  const [error, setError] = useState<LocalizedText | null>(null);
  if (tenants.length === 0) return <p className="q-muted">{t(NONE)}</p>;
  return (
    <div className="q-orgs">
      {tenants.map((tenant) => (
        <button
          key={String(tenant.id)}
          type="button"
          className="q-org"
          onClick={() => {
            setError(null);
            AuthStore.switchTenant(tenant.id).catch((failure) => setError(apiErrorText(failure)));
          }}
        >
          <span className="q-org-badge" aria-hidden>
            {Array.from(tenant.name.trim())[0] ?? ''}
          </span>
          <span className="q-org-name">{tenant.name}</span>
        </button>
      ))}
      {error && (
        <p className="q-login-error" role="alert">
          {t(error)}
        </p>
      )}
    </div>
  );
}

export function OrganizationChooser() {
  const t = useLocalize();
  return (
    <section className="q-card q-cloud-card">
      <div className="q-cloud-head">
        <Building2 size={20} aria-hidden />
        <h2 className="q-card-heading">{t(HEADING)}</h2>
        <span className="q-cloud-head-gap" />
        <SignOutButton />
      </div>
      <OrganizationList />
    </section>
  );
}
