import { useEffect, useId, useState } from 'react';
import { Copy } from 'lucide-react';
import { DocumentStore } from '@/document/DocumentStore';
import { Button, Modal, TextInput, showToast } from '@/foundation/kit';
import { useLocalize, type LocalizedText } from '@/foundation/i18n';
import { createStore, useStore } from '@/foundation/store';
import { copiesOnPages } from './copyToPages';
import { parsePageRanges } from './pageRanges';

const TITLE: LocalizedText = { he: 'העתקה לעמודים', en: 'Copy to pages' };
const NOTE: LocalizedText = {
  he: 'כל עותק יופיע באותו מקום בעמוד שלו, ואפשר להזיז או להסיר אותו בנפרד.',
  en: 'Each copy goes to the same spot on its page, and can be moved or removed on its own.',
};
const ALL: LocalizedText = { he: 'כל העמודים', en: 'All pages' };
const PAGES: LocalizedText = { he: 'עמודים', en: 'Pages' };
const EXAMPLE: LocalizedText = { he: 'למשל \u20662-7, 9\u2069', en: 'For example 2-7, 9' };
const ONLY_ITS_OWN: LocalizedText = { he: 'הפריט כבר נמצא בעמוד הזה', en: "It's already on that page" };
const CANCEL: LocalizedText = { he: 'ביטול', en: 'Cancel' };
const COPY: LocalizedText = { he: 'העתקה', en: 'Copy' };
const copied = (n: number): LocalizedText =>
  n === 1 ? { he: 'הועתק לעמוד אחד', en: 'Copied to 1 page' } : { he: `הועתק ל-${n} עמודים`, en: `Copied to ${n} pages` };

/** The stamp whose copies are being asked for; the dialog is open while set. */
export const CopyToPagesStore = createStore<{ stampId: string | null }>({ stampId: null });

export function openCopyToPages(stampId: string): void {
  CopyToPagesStore.set({ stampId });
}

/** Asks where to copy a stamp and adds the copies as one step. Lives with the
 *  page column, so it stays open when the stamp loses its selection. */
export function CopyToPagesDialog() {
  const stampId = useStore(CopyToPagesStore, (s) => s.stampId);
  const stamp = useStore(DocumentStore, (s) => s.stamps.find((st) => st.id === stampId) ?? null);
  const count = useStore(DocumentStore, (s) => s.sizes.length);
  // The stamp gone (undone, removed, another document): nothing to copy.
  useEffect(() => {
    if (stampId && !stamp) CopyToPagesStore.set({ stampId: null });
  }, [stampId, stamp]);
  if (!stampId || !stamp) return null;
  return <CopyForm key={stampId} stampId={stampId} page={stamp.page} count={count} />;
}

function CopyForm({ stampId, page, count }: { stampId: string; page: number; count: number }) {
  const t = useLocalize();
  const fieldId = useId();
  const group = useId();
  const [all, setAll] = useState(true);
  const [text, setText] = useState('');
  const [working, setWorking] = useState(false);
  const close = () => CopyToPagesStore.set({ stampId: null });

  const parsed = all ? null : parsePageRanges(text, count);
  const pages = all ? Array.from({ length: count }, (_, i) => i + 1) : parsed?.ok ? parsed.pages : [];
  const targets = pages.filter((p) => p !== page);
  let error: LocalizedText | null = null;
  if (parsed && !parsed.ok && text.trim() !== '') error = parsed.error;
  else if (parsed?.ok && targets.length === 0) error = ONLY_ITS_OWN;

  const copy = async () => {
    setWorking(true);
    // Pages not drawn yet may still carry an assumed size.
    await DocumentStore.whenSizesKnown();
    const { stamps, sizes } = DocumentStore.get();
    const stamp = stamps.find((s) => s.id === stampId);
    close();
    if (!stamp) return;
    const copies = copiesOnPages(stamp, targets, sizes);
    DocumentStore.addStamps(copies);
    showToast('success', copied(copies.length));
  };

  return (
    <Modal
      open
      width={400}
      onClose={close}
      title={TITLE}
      icon={Copy}
      className="copy-to-pages"
      footer={
        <>
          <Button label={CANCEL} onClick={close} />
          <Button variant="primary" label={COPY} loading={working} disabled={targets.length === 0} onClick={() => void copy()} />
        </>
      }
    >
      <p className="copy-to-pages__note">{t(NOTE)}</p>
      <div className="copy-to-pages__choices" role="radiogroup">
        <label className="copy-to-pages__choice">
          <input type="radio" name={group} checked={all} onChange={() => setAll(true)} data-autofocus />
          <span>{t(ALL)}</span>
        </label>
        <div className="copy-to-pages__choice">
          <input type="radio" name={group} checked={!all} onChange={() => setAll(false)} aria-label={t(PAGES)} />
          <label htmlFor={fieldId}>{t(PAGES)}</label>
          <TextInput
            id={fieldId}
            ltr
            value={text}
            placeholder={EXAMPLE}
            invalid={!!error}
            aria-describedby={`${fieldId}-note`}
            onFocus={() => setAll(false)}
            onChange={(e) => {
              setAll(false);
              setText(e.target.value);
            }}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && targets.length > 0 && !working) void copy();
            }}
          />
        </div>
        <span id={`${fieldId}-note`} className={error ? 'q-field-error' : 'q-field-hint'} role={error ? 'alert' : undefined}>
          {t(error ?? EXAMPLE)}
        </span>
      </div>
    </Modal>
  );
}
