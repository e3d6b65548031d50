import type { StampKind } from '@/document/types';
import type { LocalizedText } from '@/foundation/i18n';

const KINDS: Record<StampKind, LocalizedText> = {
  signature: { he: 'חתימה', en: 'Signature' },
  initials: { he: 'ראשי תיבות', en: 'Initials' },
  stamp: { he: 'חותמת', en: 'Stamp' },
  textbox: { he: 'תיבת טקסט', en: 'Text box' },
};

/** What assistive technology calls a placed item: "Signature on page 3". */
export function stampName(kind: StampKind, page: number): LocalizedText {
  const k = KINDS[kind] ?? KINDS.signature;
  return { he: `${k.he} בעמוד ${page}`, en: `${k.en} on page ${page}` };
}
