import { ChevronDown, PenLine, Send, Signature } from 'lucide-react';
import { BusyStore, Button, OptionItem, Popover } from '@/foundation/kit';
import type { LocalizedText } from '@/foundation/i18n';
import { useStore } from '@/foundation/store';
import { ViewStore } from '@/viewer/ViewStore';
import { platform } from '@/foundation/platform';
import { AuthStore, hasOrganization } from '@/cloud/AuthStore';
import { sendForSignature } from '@/cloud/sendForSignature';

const SIGN: LocalizedText = { he: 'חתימה', en: 'Sign' };
const MYSELF: LocalizedText = { he: 'לחתום בעצמי', en: 'Sign it myself' };
const MYSELF_DESCRIPTION: LocalizedText = {
  he: 'חתימה, טקסט ותאריך — כאן, על המסמך',
  en: 'Signature, text and date — right here on the document',
};
const OTHERS: LocalizedText = { he: 'שליחה לחתימה של אחרים', en: 'Send for others to sign' };
const OTHERS_ON_SITE: LocalizedText = { he: 'ממשיכים באתר של Quillo', en: 'Continue on the Quillo site' };
const OTHERS_SIGNED_IN: LocalizedText = {
  he: 'המסמך עולה ל-Quillo, ושם בוחרים את החותמים',
  en: 'It goes up to Quillo, where you choose the signers',
};
const OTHERS_SIGN_IN: LocalizedText = {
  he: 'מתחברים ל-Quillo, המסמך עולה ושם בוחרים את החותמים',
  en: 'Sign in to Quillo; it goes up and you choose the signers there',
};

/** Closes the signing panel while it is open; otherwise offers the two ways to sign. */
export function SignMenu() {
  const signing = useStore(ViewStore, (s) => s.signing);
  const busy = useStore(BusyStore, (s) => s.busy !== null);
  const organization = useStore(AuthStore, hasOrganization);
  const othersDescription = !platform.cloud ? OTHERS_ON_SITE : organization ? OTHERS_SIGNED_IN : OTHERS_SIGN_IN;
  if (signing) {
    return (
      <Button className="q-sign-open" size="sm" icon={PenLine} label={SIGN} aria-pressed onClick={() => ViewStore.setSigning(false)} />
    );
  }
  return (
    <Popover
      width={320}
      trigger={({ open, toggle }) => (
        <Button variant="primary" size="sm" label={SIGN} aria-haspopup="menu" aria-expanded={open} onClick={toggle}>
          <ChevronDown size={14} aria-hidden />
        </Button>
      )}
      content={() => (
        <div role="menu">
          <OptionItem icon={Signature} title={MYSELF} description={MYSELF_DESCRIPTION} onPress={() => ViewStore.setSigning(true)} />
          <OptionItem icon={Send} title={OTHERS} description={othersDescription} disabled={busy} onPress={() => void sendForSignature()} />
        </div>
      )}
    />
  );
}
