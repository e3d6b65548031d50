import { useState } from 'react';
import { Button, Modal, TextInput } from '@/foundation/kit';
import { useLocalize, type LocalizedText } from '@/foundation/i18n';
import { useStore } from '@/foundation/store';
import { DocumentStore } from '@/document/DocumentStore';

const TITLE: LocalizedText = { he: 'הקובץ מוגן בסיסמה', en: 'This file is password-protected' };
const PASSWORD: LocalizedText = { he: 'סיסמה', en: 'Password' };
const WRONG: LocalizedText = { he: 'הסיסמה שגויה', en: 'Wrong password' };
const CANCEL: LocalizedText = { he: 'ביטול', en: 'Cancel' };
const OPEN: LocalizedText = { he: 'פתיחה', en: 'Open' };

/** Open exactly while the document waits for its password. */
export function PasswordDialog() {
  const waiting = useStore(DocumentStore, (s) => s.status === 'password');
  // Mounted afresh each time, so every prompt starts with an empty input.
  return waiting ? <PasswordPrompt /> : null;
}

function PasswordPrompt() {
  const t = useLocalize();
  const name = useStore(DocumentStore, (s) => s.file?.name ?? '');
  const wrong = useStore(DocumentStore, (s) => s.passwordWrong);
  const [password, setPassword] = useState('');
  const cancel = () => DocumentStore.close();
  const submit = () => {
    if (password) void DocumentStore.unlock(password);
  };
  return (
    <Modal
      open
      width={448}
      onClose={cancel}
      title={TITLE}
      className="q-password-dialog"
      footer={
        <>
          <Button label={CANCEL} onClick={cancel} />
          <Button variant="primary" label={OPEN} disabled={!password} onClick={submit} />
        </>
      }
    >
      <form
        className="q-password-form"
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <p className="q-password-file" title={name}>
          {name}
        </p>
        <TextInput
          type="password"
          ltr
          data-autofocus
          autoComplete="off"
          aria-label={t(PASSWORD)}
          aria-invalid={wrong || undefined}
          value={password}
          onChange={(e) => setPassword(e.currentTarget.value)}
        />
        {wrong && (
          <p className="q-password-wrong" role="alert">
            {t(WRONG)}
          </p>
        )}
      </form>
    </Modal>
  );
}
