import { newId } from '../helpers';
import { useLocalize, type LocalizedText } from '../i18n';
import { createStore, useStore } from '../store';
import { Button } from './Button';
import { Modal } from './Modal';

export interface ConfirmOptions {
  body?: LocalizedText;
  /** The confirming button's label; "אישור" / "OK" when not given. */
  confirm?: LocalizedText;
  danger?: boolean;
}

export interface ConfirmQuestion extends ConfirmOptions {
  id: string;
  title: LocalizedText;
  answer(value: boolean): void;
}

const CANCEL: LocalizedText = { he: 'ביטול', en: 'Cancel' };
const OK: LocalizedText = { he: 'אישור', en: 'OK' };

export const ConfirmStore = {
  ...createStore<{ q: ConfirmQuestion | null }>({ q: null }),
  /** Answers the pending question, if any, and clears it. */
  answer(value: boolean) {
    ConfirmStore.get().q?.answer(value);
  },
};

/** Asks one question; a newer question answers a pending one with false. */
export function askConfirm(title: LocalizedText, options: ConfirmOptions = {}): Promise<boolean> {
  ConfirmStore.answer(false);
  return new Promise<boolean>((resolve) => {
    const q: ConfirmQuestion = {
      ...options,
      id: newId('q_'),
      title,
      answer(value) {
        if (ConfirmStore.get().q === q) ConfirmStore.set({ q: null });
        resolve(value);
      },
    };
    ConfirmStore.set({ q });
  });
}

export function ConfirmHost() {
  const t = useLocalize();
  const q = useStore(ConfirmStore, (s) => s.q);
  if (!q) return null;
  return (
    <Modal
      // A new question is a new dialog: its confirming button takes the focus again.
      key={q.id}
      open
      onClose={() => q.answer(false)}
      title={q.title}
      width={448}
      footer={
        <>
          <Button variant="ghost" label={CANCEL} onClick={() => q.answer(false)} />
          <Button variant={q.danger ? 'danger' : 'primary'} label={q.confirm ?? OK} data-autofocus onClick={() => q.answer(true)} />
        </>
      }
    >
      {q.body && <p className="q-confirm-body">{t(q.body)}</p>}
    </Modal>
  );
}
