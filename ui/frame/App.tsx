// A bare application root: enough to open, view and unlock documents until
// the full window layout takes its place.
import { useEffect, useState, type CSSProperties } from 'react';
import { CircleAlert, FolderOpen, Languages, Lock, Sparkles, X } from 'lucide-react';
import { Button, ConfirmHost, IconButton, Modal, Spinner, TextInput, ToastHost } from '@/foundation/kit';
import { LanguageStore, setLang, useLocalize } from '@/foundation/i18n';
import { useStore } from '@/foundation/store';
import { DocumentStore } from '@/document/DocumentStore';
import { closeDocument, openFromDialog, openSample, subscribeOpenFiles, syncWindowTitle } from '@/document/opening';
import { DocumentViewer } from '@/viewer/DocumentViewer';
import { ThumbnailStrip } from '@/viewer/Thumbnails';
import { ViewStore } from '@/viewer/ViewStore';

const column: CSSProperties = { display: 'flex', flexDirection: 'column', height: '100vh' };
const header: CSSProperties = {
  display: 'flex',
  alignItems: 'center',
  gap: 8,
  height: 56,
  padding: '0 12px',
  background: '#fff',
  borderBottom: '1px solid #dfe2ea',
  flex: 'none',
};
const centred: CSSProperties = {
  flex: 1,
  display: 'flex',
  flexDirection: 'column',
  alignItems: 'center',
  justifyContent: 'center',
  gap: 16,
  background: '#eef0f4',
};

export function App() {
  const file = useStore(DocumentStore, (s) => s.file);
  const status = useStore(DocumentStore, (s) => s.status);
  const lang = useStore(LanguageStore, (s) => s.lang);

  useEffect(() => {
    const stopFiles = subscribeOpenFiles();
    const stopTitle = syncWindowTitle();
    return () => {
      stopFiles();
      stopTitle();
    };
  }, []);

  return (
    <div style={column}>
      <header style={header}>
        <Button variant="ghost" label={{ he: 'Quillo', en: 'Quillo' }} onClick={() => void closeDocument()} />
        {file && <span style={{ fontWeight: 600, overflow: 'hidden', textOverflow: 'ellipsis' }}>{file.name}</span>}
        <span style={{ flex: 1 }} />
        <IconButton
          icon={FolderOpen}
          label={{ he: 'פתיחת קובץ', en: 'Open a file' }}
          onClick={() => void openFromDialog()}
        />
        {file && (
          <IconButton icon={X} label={{ he: 'סגירת המסמך', en: 'Close the document' }} onClick={() => void closeDocument()} />
        )}
        <IconButton
          icon={Languages}
          label={lang === 'he' ? { he: 'Switch to English', en: 'Switch to English' } : { he: 'מעבר לעברית', en: 'מעבר לעברית' }}
          onClick={() => setLang(lang === 'he' ? 'en' : 'he')}
        />
      </header>
      {status === 'idle' ? (
        <div style={centred}>
          <Button
            variant="primary"
            size="lg"
            icon={FolderOpen}
            label={{ he: 'פתיחת קובץ PDF', en: 'Open a PDF' }}
            onClick={() => void openFromDialog()}
          />
          <Button
            variant="ghost"
            icon={Sparkles}
            label={{ he: 'לנסות עם מסמך לדוגמה', en: 'Try a sample document' }}
            onClick={() => void openSample()}
          />
        </div>
      ) : (
        <DocumentArea />
      )}
      <PasswordPrompt />
      <ConfirmHost />
      <ToastHost />
    </div>
  );
}

function DocumentArea() {
  const t = useLocalize();
  const status = useStore(DocumentStore, (s) => s.status);
  const error = useStore(DocumentStore, (s) => s.error);
  const sidebar = useStore(ViewStore, (s) => s.sidebar);
  if (status === 'error') {
    return (
      <div style={centred} role="alert">
        <CircleAlert size={32} color="#e70044" aria-hidden />
        <p>{error ? t(error) : null}</p>
        <Button
          variant="secondary"
          label={{ he: 'פתיחת קובץ אחר', en: 'Open another file' }}
          onClick={() => void openFromDialog()}
        />
      </div>
    );
  }
  if (status !== 'ready') {
    return (
      <div style={centred} aria-busy="true">
        <Spinner size={28} />
      </div>
    );
  }
  return (
    <div style={{ flex: 1, display: 'flex', minHeight: 0 }}>
      {sidebar && (
        <aside style={{ borderInlineEnd: '1px solid #dfe2ea', background: 'rgb(255 255 255 / 0.7)' }}>
          <ThumbnailStrip />
        </aside>
      )}
      <main style={{ flex: 1, display: 'flex', minWidth: 0 }}>
        <DocumentViewer />
      </main>
    </div>
  );
}

function PasswordPrompt() {
  const status = useStore(DocumentStore, (s) => s.status);
  const wrong = useStore(DocumentStore, (s) => s.passwordWrong);
  const name = useStore(DocumentStore, (s) => s.file?.name);
  const t = useLocalize();
  const [text, setText] = useState('');

  // Empty again for every attempt.
  useEffect(() => {
    if (status === 'password') setText('');
  }, [status, wrong]);

  const submit = () => {
    if (text) void DocumentStore.unlock(text);
  };
  return (
    <Modal
      open={status === 'password'}
      onClose={() => DocumentStore.close()}
      width={448}
      title={{ he: 'הקובץ מוגן בסיסמה', en: 'This file is password-protected' }}
      footer={
        <>
          <Button variant="ghost" label={{ he: 'ביטול', en: 'Cancel' }} onClick={() => DocumentStore.close()} />
          <Button variant="primary" label={{ he: 'פתיחה', en: 'Open' }} disabled={!text} onClick={submit} />
        </>
      }
    >
      <p style={{ display: 'flex', alignItems: 'center', gap: 8, margin: '0 0 12px' }}>
        <Lock size={16} aria-hidden />
        {name}
      </p>
      <TextInput
        type="password"
        ltr
        data-autofocus
        aria-label={t({ he: 'סיסמה', en: 'Password' })}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') submit();
        }}
      />
      {wrong && <p style={{ color: '#e70044', margin: '8px 0 0' }}>{t({ he: 'הסיסמה שגויה', en: 'Wrong password' })}</p>}
    </Modal>
  );
}
