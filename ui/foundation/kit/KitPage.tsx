// Every kit component on one page, in the language of the moment, for the
// browser tests and for looking at the kit. The application never imports it.
import {
  Bell, Download, FilePlus2, FolderOpen, Languages, PenLine, Save, Settings, Trash2, Upload,
} from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { installDirectionGesture } from '../directionGesture';
import { formatDate, formatRelativeTime, setLang, useLang, useLocalize, type LocalizedText } from '../i18n';
import { FORMATS, platform } from '../platform';
import {
  askConfirm, BusyStore, Button, ConfirmHost, Field, IconButton, Kbd, Logo, MenuItem, MenuSection, Modal,
  OptionItem, Popover, runBusy, showToast, Spinner, Tabs, TextInput, ToastHost, ToastStore,
} from './index';
import { useStore } from '../store';

const L = (he: string, en: string): LocalizedText => ({ he, en });

function Section({ title, children }: { title: LocalizedText; children: ReactNode }) {
  const t = useLocalize();
  return (
    <section style={{ background: '#fff', borderRadius: 12, boxShadow: 'var(--shadow-card)', padding: 16 }}>
      <h2 style={{ margin: '0 0 12px', fontSize: 15 }}>{t(title)}</h2>
      <div style={{ display: 'flex', flexWrap: 'wrap', gap: 12, alignItems: 'center' }}>{children}</div>
    </section>
  );
}

export function KitPage() {
  const t = useLocalize();
  const lang = useLang();
  const busy = useStore(BusyStore, (s) => s.busy);
  const [tab, setTab] = useState<'draw' | 'type' | 'photo'>('draw');
  const [modal, setModal] = useState(false);
  const [answer, setAnswer] = useState('');
  const [dirEvents, setDirEvents] = useState<string[]>([]);
  const [now] = useState(() => Date.now());

  useEffect(() => installDirectionGesture(), []);
  useEffect(() => {
    Object.assign(window, { __kit: { showToast, askConfirm, setLang, runBusy, platform, FORMATS, ToastStore } });
    const onDir = (e: Event) => setDirEvents((d) => [...d, (e as CustomEvent<string>).detail]);
    document.addEventListener('quillo-dir', onDir);
    return () => document.removeEventListener('quillo-dir', onDir);
  }, []);

  const ask = async (danger: boolean) => {
    const ok = await askConfirm(L('למחוק את החתימה?', 'Delete the signature?'), {
      body: L('לא ניתן לבטל פעולה זו.', 'This cannot be undone.'),
      confirm: danger ? L('מחיקה', 'Delete') : L('המשך', 'Continue'),
      danger,
    });
    setAnswer(String(ok));
  };

  return (
    <main style={{ height: '100%', overflow: 'auto', padding: 24, display: 'flex', flexDirection: 'column', gap: 16 }}>
      <header style={{ display: 'flex', alignItems: 'center', gap: 12 }}>
        <Logo />
        <h1 style={{ margin: 0, fontSize: 20, flex: 1 }}>{t(L('ערכת הממשק', 'Interface kit'))}</h1>
        {busy && (
          <span style={{ display: 'inline-flex', gap: 6, alignItems: 'center' }} data-testid="busy">
            <Spinner /> {t(busy)}
          </span>
        )}
        <IconButton
          label={lang === 'he' ? L('Switch to English', 'Switch to English') : L('מעבר לעברית', 'מעבר לעברית')}
          icon={Languages}
          data-testid="toggle-lang"
          onClick={() => setLang(lang === 'he' ? 'en' : 'he')}
        />
      </header>

      <Section title={L('כפתורים', 'Buttons')}>
        <Button variant="primary" icon={Save} label={L('שמירה', 'Save')} />
        <Button label={L('פתיחה', 'Open')} icon={FolderOpen} />
        <Button variant="ghost" label={L('ביטול', 'Cancel')} />
        <Button variant="danger" icon={Trash2} label={L('מחיקה', 'Delete')} />
        <Button size="sm" label={L('קטן', 'Small')} />
        <Button size="lg" variant="primary" label={L('גדול', 'Large')} />
        <Button loading variant="primary" label={L('שומר…', 'Saving…')} />
        <Button disabled label={L('מושבת', 'Disabled')} />
      </Section>

      <Section title={L('כפתורי סמל', 'Icon buttons')}>
        <IconButton icon={Settings} label={L('הגדרות', 'Settings')} />
        <IconButton icon={PenLine} label={L('חתימה', 'Sign')} active />
        <IconButton icon={Bell} label={L('התראות', 'Notifications')} size="sm" />
        <IconButton icon={Upload} label={L('העלאה', 'Upload')} disabled />
        <Spinner />
        <span>
          <Kbd>⌘</Kbd> <Kbd>S</Kbd> <Kbd>Ctrl+Shift+Z</Kbd>
        </span>
        <Logo />
      </Section>

      <Section title={L('שדות', 'Fields')}>
        <div style={{ display: 'grid', gridTemplateColumns: 'repeat(3, minmax(200px, 1fr))', gap: 16, width: '100%' }}>
          <Field caption={L('שם', 'Name')} hint={L('כפי שיופיע בחתימה', 'As it appears in the signature')}>
            <TextInput data-testid="text-field" placeholder={L('ישראל ישראלי', 'Jane Doe')} />
          </Field>
          <Field caption={L('כתובת השרת', 'Server address')} error={L('כתובת לא תקינה', 'Invalid address')}>
            <TextInput ltr invalid defaultValue="https://quillo.example" />
          </Field>
          <Field caption={L('הערה', 'Note')}>
            <textarea data-testid="text-area" className="q-input" style={{ height: 40, paddingTop: 8 }} />
          </Field>
        </div>
        <div data-testid="editable" contentEditable suppressContentEditableWarning className="q-input" style={{ width: 240, paddingTop: 8 }}>
          {t(L('טקסט חופשי', 'Free text'))}
        </div>
        <output data-testid="dir-events">{dirEvents.join(',')}</output>
        <Tabs
          label={L('סוג חתימה', 'Signature kind')}
          value={tab}
          onChange={(v) => setTab(v)}
          options={[
            { value: 'draw', label: L('ציור', 'Draw') },
            { value: 'type', label: L('הקלדה', 'Type') },
            { value: 'photo', label: L('צילום', 'Photo') },
          ]}
        />
      </Section>

      <Section title={L('דיאלוגים והודעות', 'Dialogs and messages')}>
        <Button data-testid="open-modal" label={L('פתיחת חלון', 'Open dialog')} onClick={() => setModal(true)} />
        <Button data-testid="ask" label={L('שאלה', 'Ask')} onClick={() => void ask(false)} />
        <Button data-testid="ask-danger" variant="danger" label={L('שאלה מסוכנת', 'Dangerous question')} onClick={() => void ask(true)} />
        <output data-testid="answer">{answer}</output>
        <Button label={L('הצלחה', 'Success')} onClick={() => showToast('success', L('הקובץ נשמר', 'File saved'), { action: { label: L('הצגה בתיקייה', 'Show in folder'), run: () => {} } })} />
        <Button label={L('שגיאה', 'Error')} onClick={() => showToast('error', L('השמירה נכשלה', 'Saving failed'), { body: L('הדיסק מלא.', 'The disk is full.') })} />
        <Button label={L('מידע', 'Info')} onClick={() => showToast('info', L('גרסה חדשה זמינה', 'A new version is available'))} />
        <Button
          data-testid="busy-run"
          label={L('משימה ארוכה', 'Long task')}
          onClick={() => void runBusy(L('שומר…', 'Saving…'), () => new Promise((r) => setTimeout(r, 1500)))}
        />
        <Button
          data-testid="save-file"
          icon={Download}
          label={L('שמירת קובץ', 'Save a file')}
          onClick={() => void platform.saveFile(new TextEncoder().encode('Quillo'), 'kit sample.txt', FORMATS.txt)}
        />
      </Section>

      <Section title={L('תפריטים', 'Menus')}>
        <span className="q-ltr">{formatDate(new Date(2025, 11, 5), lang)}</span>
        <span>{formatRelativeTime(now - 36 * 3600 * 1000, lang, now)}</span>
        <div style={{ marginInlineStart: 'auto' }}>
          <Popover
            width={280}
            trigger={({ open, toggle }) => (
              <Button data-testid="popover-trigger" aria-expanded={open} icon={FilePlus2} label={L('מסמך', 'Document')} onClick={toggle} />
            )}
            content={() => (
              <div data-testid="popover-panel">
                <MenuSection label={L('אחרונים', 'Recent')} />
                <MenuItem label={L('חוזה שכירות.pdf', 'Lease.pdf')} active hint="⌘1" onPress={() => {}} />
                <MenuItem label={L('טופס.pdf', 'Form.pdf')} hint="⌘2" onPress={() => {}} />
                <MenuSection label={L('פעולות', 'Actions')} />
                <OptionItem icon={FolderOpen} title={L('פתיחת קובץ', 'Open a file')} description={L('PDF מהמחשב', 'A PDF from this computer')} onPress={() => {}} />
                <OptionItem icon={Upload} title={L('העלאה', 'Upload')} description={L('לא זמין כרגע', 'Not available now')} disabled onPress={() => {}} />
              </div>
            )}
          />
        </div>
      </Section>

      <Modal
        open={modal}
        onClose={() => setModal(false)}
        title={L('פרטי החותם', 'Signer details')}
        footer={
          <>
            <Button variant="ghost" label={L('ביטול', 'Cancel')} onClick={() => setModal(false)} />
            <Button variant="primary" label={L('אישור', 'OK')} onClick={() => setModal(false)} />
          </>
        }
      >
        <Field caption={L('שם מלא', 'Full name')}>
          <TextInput data-autofocus data-testid="modal-input" />
        </Field>
      </Modal>
      <ToastHost />
      <ConfirmHost />
    </main>
  );
}
