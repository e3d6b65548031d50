import { useEffect, useState, type ReactNode } from 'react';
import { Calendar, FileSignature, Plus, Trash2, Type as TypeIcon, X } from 'lucide-react';
import { BusyStore, Button, IconButton, Kbd, askConfirm } from '@/foundation/kit';
import { useLang, useLocalize, type LocalizedText } from '@/foundation/i18n';
import { shallowEqual, useStore } from '@/foundation/store';
import { DocumentStore } from '@/document/DocumentStore';
import { ViewStore } from '@/viewer/ViewStore';
import { SignatureDialog, type PhoneCapturePanel } from './SignatureDialog';
import { kindLabel, SignatureLibrary, type SavedSignature } from './SignatureLibrary';
import { isSameArmed, placedSummary, savedSignatureItem, textBoxItem, todayDateItem, toggleArmed } from './signing';
import './signatures.css';
import { saveAndFinishSigning } from './saveSigned';

const T = {
  title: { he: 'חתימה על המסמך', en: 'Sign the document' },
  close: { he: 'סגירה', en: 'Close' },
  idleHint: {
    he: 'בחרו חתימה ולחצו על המקום בעמוד. אפשר לגרור ולשנות גודל.',
    en: 'Choose a signature, then click its place on the page. Drag to move, corners to resize.',
  },
  mine: { he: 'החתימות שלי במחשב', en: 'My signatures (this computer)' },
  newSignature: { he: 'חתימה חדשה', en: 'New signature' },
  more: { he: 'עוד', en: 'More' },
  textBox: { he: 'תיבת טקסט', en: 'Text box' },
  today: { he: 'תאריך היום', en: "Today's date" },
  dirHelp: { he: 'כיוון הטקסט בתיבה:', en: 'Text direction in a box:' },
  dirRight: { he: 'ימני — מימין לשמאל', en: 'right — right to left' },
  dirLeft: { he: 'שמאלי — משמאל לימין', en: 'left — left to right' },
  clear: { he: 'ניקוי', en: 'Clear' },
  save: { he: 'שמירת עותק חתום', en: 'Save signed copy' },
  saveCopy: { he: 'שמירת עותק חתום במחשב', en: 'Save a signed copy' },
  localOnly: {
    he: 'חתימות מהמחשב נכנסות רק לעותק שנשמר במחשב.',
    en: 'Signatures from this computer go only into a copy saved here.',
  },
  deleteTitle: { he: 'למחוק את החתימה?', en: 'Delete this signature?' },
  delete: { he: 'מחיקה', en: 'Delete' },
} satisfies Record<string, LocalizedText>;

function armedHint(label: string): LocalizedText {
  return {
    he: `לחצו על העמוד במקום שבו "${label}" צריך להופיע. Esc לביטול.`,
    en: `Click on the page where "${label}" goes. Esc to cancel.`,
  };
}

export interface SignatureTileProps {
  image: string;
  name: string;
  sub?: string;
  active: boolean;
  onClick: () => void;
  onDelete?: () => void;
}

export function SignatureTile({ image, name, sub, active, onClick, onDelete }: SignatureTileProps) {
  const t = useLocalize();
  const caption = sub && sub !== name ? `${name} · ${sub}` : name;
  return (
    <div className="q-tile-wrap">
      <button
        type="button"
        className="q-tile"
        data-active={active || undefined}
        aria-pressed={active}
        title={name}
        onClick={onClick}
      >
        <span className="q-tile-img">
          <img src={image} alt="" draggable={false} />
        </span>
        <span className="q-tile-caption">{caption}</span>
      </button>
      {onDelete && (
        <button type="button" className="q-tile-delete" aria-label={t(T.delete)} title={t(T.delete)} onClick={onDelete}>
          <Trash2 size={14} />
        </button>
      )}
    </div>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="q-panel-section">
      <h3 className="q-panel-heading">{title}</h3>
      {children}
    </section>
  );
}

/** What the cloud adds while the document came from the cloud, can be signed
 *  there and the user is signed in; absent otherwise. */
export interface SigningPanelCloud {
  /** The "Organization signatures" section, drawn under the hint. */
  organization: ReactNode;
  /** "Sign in Quillo" with its note; drawn above "Save a signed copy". */
  signAction: ReactNode;
}

export interface SigningPanelProps {
  /** The phone capture panel shown in the dialog's From phone tab. */
  phoneCapture?: PhoneCapturePanel;
  /** The signed-in user's name, prefilled in the dialog's typed name. */
  defaultName?: string;
  cloud?: SigningPanelCloud | null;
}

export function SigningPanel({ phoneCapture, defaultName, cloud = null }: SigningPanelProps = {}) {
  const t = useLocalize();
  const lang = useLang();
  const placing = useStore(ViewStore, (s) => s.placing);
  const stamps = useStore(DocumentStore, (s) => s.stamps);
  const busy = useStore(BusyStore, (s) => s.busy);
  const { items, loaded } = useStore(SignatureLibrary, (s) => ({ items: s.items, loaded: s.loaded }), shallowEqual);
  const [dialogOpen, setDialogOpen] = useState(false);

  // Saved signatures are read once per run of the interface, on first showing.
  useEffect(() => {
    if (!loaded) void SignatureLibrary.load();
  }, [loaded]);

  const armTile = (record: SavedSignature) => {
    ViewStore.arm(toggleArmed(ViewStore.get().placing, savedSignatureItem(record)));
  };

  const deleteSignature = async (record: SavedSignature) => {
    const yes = await askConfirm(T.deleteTitle, { body: { he: record.name, en: record.name }, confirm: T.delete, danger: true });
    if (!yes) return;
    try {
      await SignatureLibrary.remove(record.id);
      // What is gone from the library can no longer be placed.
      const armed = ViewStore.get().placing;
      const stillSaved = SignatureLibrary.get().items.some((r) => isSameArmed(armed, savedSignatureItem(r)));
      if (isSameArmed(armed, savedSignatureItem(record)) && !stillSaved) ViewStore.arm(null);
    } catch (error) {
      // The tile stays; nothing else to tell the user.
      console.warn('signature library:', error);
    }
  };

  const created = (record: SavedSignature) => {
    ViewStore.arm(savedSignatureItem(record));
  };

  const hasStamps = stamps.length > 0;

  return (
    <aside className="q-side-panel q-signing" aria-label={t(T.title)} data-signing-panel="">
      <header className="q-side-panel-header q-signing-header">
        <h2 className="q-side-panel-title q-signing-title">
          <FileSignature size={18} aria-hidden="true" />
          {t(T.title)}
        </h2>
        <IconButton size="sm" label={T.close} icon={X} onClick={() => ViewStore.setSigning(false)} />
      </header>

      <div className="q-signing-body">
        <div className="q-hint" data-armed={placing ? '' : undefined}>
          {placing ? t(armedHint(placing.label)) : t(T.idleHint)}
        </div>

        {cloud?.organization}

        <Section title={t(T.mine)}>
          <div className="q-grid">
            {items.map((record) => (
              <SignatureTile
                key={record.id}
                image={record.image}
                name={record.name}
                sub={t(kindLabel(record.kind))}
                active={isSameArmed(placing, savedSignatureItem(record))}
                onClick={() => armTile(record)}
                onDelete={() => void deleteSignature(record)}
              />
            ))}
            <button type="button" className="q-tile q-tile-new" onClick={() => setDialogOpen(true)}>
              <Plus size={20} aria-hidden="true" />
              <span>{t(T.newSignature)}</span>
            </button>
          </div>
          {cloud && items.length > 0 && <p className="q-panel-note">{t(T.localOnly)}</p>}
        </Section>

        <Section title={t(T.more)}>
          <div className="q-more">
            <Button icon={TypeIcon} label={T.textBox} onClick={() => ViewStore.arm(textBoxItem(lang))} />
            <Button icon={Calendar} label={T.today} onClick={() => ViewStore.arm(todayDateItem(lang))} />
          </div>
          <div className="q-dirhelp">
            <div>{t(T.dirHelp)}</div>
            <div className="q-dirhelp-row">
              <span className="q-keys" dir="ltr">
                <Kbd>Ctrl</Kbd>+<Kbd>Shift</Kbd>
              </span>
              <span>{t(T.dirRight)}</span>
            </div>
            <div className="q-dirhelp-row">
              <span className="q-keys" dir="ltr">
                <Kbd>Ctrl</Kbd>+<Kbd>Shift</Kbd>
              </span>
              <span>{t(T.dirLeft)}</span>
            </div>
          </div>
        </Section>
      </div>

      <footer className="q-signing-footer">
        <div className="q-summary">
          <span data-summary="">{t(placedSummary(stamps))}</span>
          {hasStamps && (
            <button type="button" className="q-textbutton" onClick={() => DocumentStore.clearStamps()}>
              {t(T.clear)}
            </button>
          )}
        </div>
        {cloud ? (
          <>
            {cloud.signAction}
            <Button
              className="q-wide"
              disabled={!hasStamps || busy !== null}
              label={T.saveCopy}
              onClick={() => void saveAndFinishSigning()}
            />
          </>
        ) : (
          <Button
            variant="primary"
            size="lg"
            className="q-wide"
            disabled={!hasStamps || busy !== null}
            loading={busy !== null}
            label={T.save}
            onClick={() => void saveAndFinishSigning()}
          />
        )}
      </footer>

      <SignatureDialog
        open={dialogOpen}
        onClose={() => setDialogOpen(false)}
        onCreated={created}
        defaultName={defaultName}
        phoneCapture={phoneCapture}
      />
    </aside>
  );
}
