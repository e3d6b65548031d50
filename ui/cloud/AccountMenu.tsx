import { LogOut } from 'lucide-react';
import { MenuItem, Popover } from '@/foundation/kit';
import type { LocalizedText } from '@/foundation/i18n';
import { platform } from '@/foundation/platform';
import { useStore } from '@/foundation/store';
import { AuthStore } from './AuthStore';
import './cloud.css';

const SIGN_OUT: LocalizedText = { he: 'התנתקות מ-Quillo', en: 'Sign out of Quillo' };

/** First letters of the first two words of the name. */
export function initials(name: string): string {
  return name
    .split(/\s+/)
    .filter(Boolean)
    .map((word) => Array.from(word)[0])
    .join('')
    .slice(0, 2);
}

/** The header's avatar button and its popover; only while a cloud user is known. */
export function AccountMenu() {
  const me = useStore(AuthStore, (s) => s.me);
  if (!platform.cloud || !me) return null;
  const { name, email, avatar_color } = me.user;
  const organization = me.tenants?.find((x) => x.id === me.tenant_id)?.name;
  return (
    <Popover
      width={256}
      trigger={({ open, toggle }) => (
        <button
          type="button"
          className="q-avatar"
          style={{ background: avatar_color || '#1f3fd1' }}
          title={name}
          aria-label={name}
          aria-expanded={open}
          data-initials={initials(name)}
          onClick={toggle}
        />
      )}
      content={() => (
        <div className="q-account-menu">
          <div className="q-account-menu-who">
            <strong>{name}</strong>
            <span dir="ltr">{email}</span>
            {organization && <span className="q-account-menu-org">{organization}</span>}
          </div>
          <div className="q-menu-divider" />
          <MenuItem icon={LogOut} label={SIGN_OUT} onPress={() => void AuthStore.logout()} />
        </div>
      )}
    />
  );
}
