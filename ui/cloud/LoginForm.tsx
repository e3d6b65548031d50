import { Server } from 'lucide-react';
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { Button, Field, TextInput } from '@/foundation/kit';
import { useLocalize, type LocalizedText } from '@/foundation/i18n';
import { isPlaceholderAddress } from '@/foundation/serviceAddress';
import { useStore } from '@/foundation/store';
import { ApiError, apiErrorText } from './api';
import { AuthStore } from './AuthStore';
import { ServerDialog } from './ServerDialog';
import { ServerStore } from './ServerStore';

const EMAIL: LocalizedText = { he: 'אימייל', en: 'Email' };
const PASSWORD: LocalizedText = { he: 'סיסמה', en: 'Password' };
const CODE: LocalizedText = { he: 'קוד אימות', en: 'Verification code' };
const CODE_HINT: LocalizedText = {
  he: 'הקוד מאפליקציית האימות, או קוד שחזור',
  en: 'From your authenticator app, or a recovery code',
};
const SIGN_IN: LocalizedText = { he: 'התחברות', en: 'Sign in' };
const VERIFY: LocalizedText = { he: 'אימות', en: 'Verify' };
const BACK: LocalizedText = { he: 'חזרה', en: 'Back' };
const CHANGE_SERVER: LocalizedText = { he: 'שינוי שרת', en: 'Change server' };
export const NO_CLOUD_SERVICE: LocalizedText = {
  he: 'בעותק הזה של Quillo לא הוגדר שרת. כדי להתחבר, הזינו את כתובת השרת של הארגון ב„שינוי שרת”.',
  en: "This copy of Quillo has no server set up. To sign in, enter your organization's server under “Change server”.",
};

/** What a failed sign-in says; a placeholder address was never a server to reach. */
function failureText(failure: unknown, server: string): LocalizedText {
  const unreached = failure instanceof ApiError && (failure.code === 'network' || failure.code === 'timeout');
  return unreached && isPlaceholderAddress(server) ? NO_CLOUD_SERVICE : apiErrorText(failure);
}

/** E-mail and password, then the second factor when the account asks for one. */
export function LoginForm() {
  const t = useLocalize();
  const server = useStore(ServerStore, (s) => s.server);
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [mfaToken, setMfaToken] = useState<string | null>(null);
  const [code, setCode] = useState('');
  const [error, setError] = useState<LocalizedText | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const [serverOpen, setServerOpen] = useState(false);
  const codeInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (mfaToken) codeInput.current?.focus();
  }, [mfaToken]);

  const ready = mfaToken ? code.trim() !== '' : email.trim() !== '' && password !== '';

  async function submit(e: FormEvent) {
    e.preventDefault();
    if (!ready || submitting) return;
    setError(null);
    setSubmitting(true);
    try {
      if (mfaToken) {
        await AuthStore.verifyMfa(mfaToken, code);
      } else {
        const challenge = await AuthStore.login(email.trim(), password);
        if (challenge) {
          setMfaToken(challenge.mfa_token);
          setCode('');
        }
      }
    } catch (failure) {
      setError(failureText(failure, server));
    } finally {
      setSubmitting(false);
    }
  }

  return (
    <div className="q-login">
      <form className="q-login-form" onSubmit={submit} noValidate>
        {mfaToken ? (
          <Field caption={CODE} hint={CODE_HINT}>
            <TextInput
              ref={codeInput}
              ltr
              name="code"
              inputMode="numeric"
              autoComplete="one-time-code"
              value={code}
              onChange={(e) => setCode(e.target.value)}
            />
          </Field>
        ) : (
          <>
            <Field caption={EMAIL}>
              <TextInput
                ltr
                type="email"
                name="email"
                autoComplete="username"
                value={email}
                onChange={(e) => setEmail(e.target.value)}
              />
            </Field>
            <Field caption={PASSWORD}>
              <TextInput
                ltr
                type="password"
                name="password"
                autoComplete="current-password"
                value={password}
                onChange={(e) => setPassword(e.target.value)}
              />
            </Field>
          </>
        )}
        {error && (
          <p className="q-login-error" role="alert">
            {t(error)}
          </p>
        )}
        <Button type="submit" variant="primary" label={mfaToken ? VERIFY : SIGN_IN} loading={submitting} disabled={!ready} />
        {mfaToken && <Button variant="ghost" size="sm" label={BACK} onClick={() => setMfaToken(null)} />}
      </form>
      <div className="q-login-server">
        <Server size={14} aria-hidden />
        <span className="q-login-server-address" dir="ltr" title={server}>
          {server.replace(/^https?:\/\//, '')}
        </span>
        <Button variant="ghost" size="sm" label={CHANGE_SERVER} onClick={() => setServerOpen(true)} />
      </div>
      <ServerDialog open={serverOpen} onClose={() => setServerOpen(false)} />
    </div>
  );
}
