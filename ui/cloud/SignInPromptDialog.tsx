import { Cloud } from 'lucide-react';
import { useEffect } from 'react';
import { Modal } from '@/foundation/kit';
import { useLocalize, type LocalizedText } from '@/foundation/i18n';
import { useStore } from '@/foundation/store';
import { AuthStore, hasOrganization, SignInPrompt } from './AuthStore';
import { LoginForm } from './LoginForm';
import { OrganizationList } from './OrganizationChooser';
import { sendForSignature } from './sendForSignature';

const SIGN_IN: LocalizedText = { he: 'התחברות ל-Quillo', en: 'Sign in to Quillo' };
const CHOOSE: LocalizedText = { he: 'בחירת ארגון', en: 'Choose an organization' };
const SEND_NOTE: LocalizedText = {
  he: 'כדי לשלוח את המסמך לחתימה של אחרים, התחברו לחשבון Quillo. המסמך יעלה לארגון ותמשיכו בדפדפן לבחירת החותמים.',
  en: "To send the document for others to sign, sign in to Quillo. It's uploaded to your organization and you continue in the browser to choose the signers.",
};

/** Opened by flows that need a session; closes itself once they have one. */
export function SignInPromptDialog() {
  const t = useLocalize();
  const { open, then } = useStore(SignInPrompt, (s) => s);
  const phase = useStore(AuthStore, (s) => s.phase);
  const me = useStore(AuthStore, (s) => s.me);
  const ready = useStore(AuthStore, hasOrganization);

  useEffect(() => {
    if (!open || !ready) return;
    SignInPrompt.set({ open: false, then: null });
    if (then === 'send') void sendForSignature();
  }, [open, ready, then]);

  const close = () => SignInPrompt.set({ open: false, then: null });
  const signedIn = phase === 'signed-in' && !!me;
  return (
    <Modal
      open={open && !ready}
      onClose={close}
      width={448}
      title={signedIn ? CHOOSE : SIGN_IN}
      icon={Cloud}
      className="q-signin-prompt"
    >
      <div className="q-signin-prompt-body">
        {then === 'send' && !signedIn && <p className="q-muted">{t(SEND_NOTE)}</p>}
        {signedIn ? <OrganizationList /> : <LoginForm />}
      </div>
    </Modal>
  );
}
