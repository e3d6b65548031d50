import { useEffect, useState } from 'react';
import { Button, Field, Modal, TextInput } from '@/foundation/kit';
import type { LocalizedText } from '@/foundation/i18n';
import { DEFAULT_SERVER, normalizeServer, ServerStore } from './ServerStore';

const TITLE: LocalizedText = { he: 'שרת Quillo', en: 'Quillo server' };
const ADDRESS: LocalizedText = { he: 'כתובת', en: 'Address' };
const INVALID: LocalizedText = { he: 'כתובת לא תקינה', en: 'Not a valid address' };
const DEFAULT: LocalizedText = { he: 'ברירת מחדל', en: 'Default' };
const SAVE: LocalizedText = { he: 'שמירה', en: 'Save' };

const defaultHost = new URL(DEFAULT_SERVER).hostname;
const HINT: LocalizedText = {
  he: `למשל ${defaultHost} או שרת של הארגון`,
  en: `e.g. ${defaultHost} or your organization's server`,
};

/** Changes where requests go; the session and its token stay as they are. */
export function ServerDialog({ open, onClose }: { open: boolean; onClose(): void }) {
  const [text, setText] = useState('');
  useEffect(() => {
    if (open) setText(ServerStore.get().server);
  }, [open]);
  const normalized = normalizeServer(text);
  const save = () => {
    if (!normalized) return;
    ServerStore.setServer(normalized);
    onClose();
  };
  return (
    <Modal
      open={open}
      onClose={onClose}
      title={TITLE}
      width={448}
      footer={
        <>
          <Button variant="ghost" label={DEFAULT} onClick={() => setText(DEFAULT_SERVER)} />
          <Button variant="primary" label={SAVE} disabled={!normalized} onClick={save} />
        </>
      }
    >
      <Field caption={ADDRESS} hint={HINT} error={text.trim() && !normalized ? INVALID : null}>
        <TextInput
          ltr
          data-autofocus
          value={text}
          invalid={!!text.trim() && !normalized}
          inputMode="url"
          autoComplete="url"
          spellCheck={false}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              save();
            }
          }}
        />
      </Field>
    </Modal>
  );
}
