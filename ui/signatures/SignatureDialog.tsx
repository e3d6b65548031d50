import { useLayoutEffect, useRef, useState, type ComponentType, type ChangeEvent } from 'react';
import { Eraser, Image as ImageIcon, PenLine, Smartphone, Type as TypeIcon, Undo2 } from 'lucide-react';
import { Button, Field, Modal, Tabs, TextInput, showToast, type TabOption } from '@/foundation/kit';
import { fileToDataUrl } from '@/foundation/helpers';
import { localize, useLocalize, type LocalizedText } from '@/foundation/i18n';
import { loadFontFor } from '@/foundation/fonts';
import { cleanSignaturePhoto, hasHebrew, renderTypedSignature, signatureFonts, signatureStyleFor, type StampImage } from './rasterize';
import { SignaturePad, type SignaturePadHandle } from './SignaturePad';
import { kindLabel, SignatureLibrary, signatureKinds, type SavedSignature, type SignatureKind } from './SignatureLibrary';
import './signatures.css';

/** Ink colours for drawing and typing, the first being the default. */
export const inkColors = ['#1b2b6b', '#181c27', '#1f3fd1'] as const;

type Tab = 'draw' | 'type' | 'picture' | 'phone';

/** What the From phone tab shows: it hands over a stamp image already cropped. */
export type PhoneCapturePanel = ComponentType<{ onReceived: (image: StampImage) => void }>;

export interface SignatureDialogProps {
  open: boolean;
  onClose: () => void;
  onCreated: (record: SavedSignature) => void;
  /** The signed-in user's name, prefilled as the typed name. */
  defaultName?: string;
  /** The phone capture panel; without it the From phone tab is empty. */
  phoneCapture?: PhoneCapturePanel;
}

const T = {
  title: { he: 'חתימה חדשה', en: 'New signature' },
  draw: { he: 'ציור', en: 'Draw' },
  type: { he: 'הקלדה', en: 'Type' },
  picture: { he: 'מתמונה', en: 'From a picture' },
  phone: { he: 'מהטלפון', en: 'From phone' },
  color: { he: 'צבע', en: 'Color' },
  drawHint: { he: 'חתמו עם העכבר, משטח המגע או עט', en: 'Sign with the mouse, trackpad or a pen' },
  undo: { he: 'ביטול קו', en: 'Undo' },
  clear: { he: 'ניקוי', en: 'Clear' },
  yourName: { he: 'השם שלכם', en: 'Your name' },
  signature: { he: 'חתימה', en: 'Signature' },
  choosePhoto: {
    he: 'בחרו צילום של חתימה או חותמת על דף לבן',
    en: 'Choose a photo of a signature or stamp on white paper',
  },
  photoNote: { he: 'הרקע הלבן הופך לשקוף אוטומטית', en: 'The white background becomes transparent' },
  kind: { he: 'סוג', en: 'Type' },
  name: { he: 'שם (לא חובה)', en: 'Name (optional)' },
  cancel: { he: 'ביטול', en: 'Cancel' },
  save: { he: 'שמירה ושימוש', en: 'Save and use' },
  saveFailed: { he: 'לא ניתן לשמור את החתימה', en: "Couldn't save the signature" },
  noSignature: { he: 'לא נמצאה חתימה בתמונה', en: 'No signature found in the picture' },
  phoneReceived: { he: 'החתימה התקבלה מהטלפון', en: 'Signature received from your phone' },
  phonePlace: { he: 'לחצו על המקום בעמוד כדי להציב אותה', en: 'Click its place on the page' },
} satisfies Record<string, LocalizedText>;

const kindOptions: TabOption<SignatureKind>[] = signatureKinds.map((k) => ({ value: k.kind, label: k.label }));

const FROM_PHONE: LocalizedText = { he: ' מהטלפון', en: ' from phone' };

/** The name a record is saved under: the typed one, or the kind's label in
 *  the language of the moment. */
export function signatureName(name: string, kind: SignatureKind, suffix?: LocalizedText): string {
  const trimmed = name.trim();
  if (trimmed) return trimmed;
  return localize(kindLabel(kind)) + (suffix ? localize(suffix) : '');
}

export function SignatureDialog({ open, onClose, onCreated, defaultName, phoneCapture: PhoneCapture }: SignatureDialogProps) {
  const t = useLocalize();
  // Colour and style outlive a closing: they last as long as the owner keeps the dialog.
  const [color, setColor] = useState<string>(inkColors[0]);
  const [fontId, setFontId] = useState<string>(signatureFonts[0].id);

  const [tab, setTab] = useState<Tab>('draw');
  const [kind, setKind] = useState<SignatureKind>('signature');
  const [name, setName] = useState('');
  const [hasInk, setHasInk] = useState(false);
  const [typed, setTyped] = useState('');
  const [picture, setPicture] = useState<StampImage | null>(null);
  const [saving, setSaving] = useState(false);
  // A fresh pad for every opening and every return to the Draw tab.
  const [padKey, setPadKey] = useState(0);
  const pad = useRef<SignaturePadHandle>(null);
  // Picture reads that a reopening or a newer choice overtakes are dropped.
  const pictureRun = useRef(0);
  const fileInput = useRef<HTMLInputElement>(null);
  // Every opening and closing starts a new session: a save that ends in a
  // later one stores its record but no longer places it or closes the dialog.
  const session = useRef(0);
  useLayoutEffect(() => {
    session.current += 1;
  }, [open]);

  // Before the first paint of an opening, so nothing of the last session shows.
  useLayoutEffect(() => {
    if (!open) return;
    setTab('draw');
    setKind('signature');
    setName('');
    setHasInk(false);
    setTyped(defaultName ?? '');
    setPicture(null);
    // A save still running for an earlier session no longer concerns this one.
    setSaving(false);
    setPadKey((k) => k + 1);
    pictureRun.current += 1;
    for (const f of signatureFonts) {
      for (const sample of ['Aa', 'Aaאב']) {
        const style = signatureStyleFor(f, sample);
        void loadFontFor(`${style.weight} 32px ${style.family}`, sample);
      }
    }
  }, [open, defaultName]);

  const switchTab = (next: Tab) => {
    if (next === tab) return;
    if (tab === 'draw') {
      // Leaving the Draw tab discards the drawing.
      setHasInk(false);
      setPadKey((k) => k + 1);
    }
    setTab(next);
  };

  const canSave =
    !saving &&
    ((tab === 'draw' && hasInk) || (tab === 'type' && typed.trim() !== '') || (tab === 'picture' && picture !== null));

  const produce = async (): Promise<StampImage | null> => {
    if (tab === 'draw') return pad.current?.toImage() ?? null;
    if (tab === 'type') {
      const text = typed.trim();
      const style = signatureStyleFor(signatureFonts.find((f) => f.id === fontId) ?? signatureFonts[0], text);
      return renderTypedSignature(text, { family: style.family, weight: style.weight, color });
    }
    if (tab === 'picture') return picture;
    return null;
  };

  // The one way a signature leaves the dialog: stored in the library, then
  // handed to the owner and the dialog closed, unless a later session (a
  // cancel, a reopening) took over meanwhile; the record stays stored.
  const keep = async (make: () => Promise<StampImage | null> | StampImage | null, suffix?: LocalizedText) => {
    const mine = session.current;
    setSaving(true);
    try {
      const image = await make();
      if (!image) return false;
      const record = await SignatureLibrary.add({
        kind,
        name: signatureName(name, kind, suffix),
        image: image.image,
        ratio: image.ratio,
      });
      if (mine !== session.current) return false;
      onCreated(record);
      onClose();
      return true;
    } catch (error) {
      console.warn('save signature:', error);
      showToast('error', T.saveFailed);
      return false;
    } finally {
      if (mine === session.current) setSaving(false);
    }
  };

  const save = () => {
    if (canSave) void keep(produce);
  };

  const receivePhone = async (image: StampImage) => {
    if (await keep(() => image, FROM_PHONE)) showToast('success', T.phoneReceived, { body: T.phonePlace });
  };

  const choosePicture = async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = '';
    if (!file) return;
    const run = ++pictureRun.current;
    let cleaned: StampImage | null = null;
    try {
      cleaned = await cleanSignaturePhoto(await fileToDataUrl(file));
    } catch (error) {
      console.warn('signature picture:', error);
    }
    if (run !== pictureRun.current) return;
    setPicture(cleaned);
    if (!cleaned) showToast('error', T.noSignature);
  };

  const tabs: TabOption<Tab>[] = [
    { value: 'draw', label: T.draw, icon: PenLine },
    { value: 'type', label: T.type, icon: TypeIcon },
    { value: 'picture', label: T.picture, icon: ImageIcon },
    { value: 'phone', label: T.phone, icon: Smartphone },
  ];

  const preview = typed.trim() || t(T.signature);

  return (
    <Modal
      open={open}
      onClose={onClose}
      title={T.title}
      width={640}
      footer={
        <>
          <Button variant="ghost" label={T.cancel} onClick={onClose} />
          {tab !== 'phone' && (
            <Button variant="primary" label={T.save} disabled={!canSave} loading={saving} onClick={save} />
          )}
        </>
      }
    >
      <div className="q-sigdlg">
        <div className="q-sigdlg-top">
          <Tabs value={tab} onChange={switchTab} options={tabs} />
          {(tab === 'draw' || tab === 'type') && (
            <div className="q-swatches" role="radiogroup" aria-label={t(T.color)}>
              {inkColors.map((c) => (
                <button
                  key={c}
                  type="button"
                  role="radio"
                  aria-checked={c === color}
                  aria-label={c}
                  className="q-swatch"
                  data-active={c === color || undefined}
                  style={{ background: c }}
                  onClick={() => setColor(c)}
                />
              ))}
            </div>
          )}
        </div>

        {tab === 'draw' && (
          <div className="q-sigdlg-draw">
            <SignaturePad key={padKey} ref={pad} color={color} onInk={setHasInk} />
            <div className="q-sigdlg-drawbar">
              <span className="q-muted">{t(T.drawHint)}</span>
              <div className="q-row">
                <Button size="sm" variant="ghost" icon={Undo2} label={T.undo} disabled={!hasInk} onClick={() => pad.current?.undo()} />
                <Button size="sm" variant="ghost" icon={Eraser} label={T.clear} disabled={!hasInk} onClick={() => pad.current?.clear()} />
              </div>
            </div>
          </div>
        )}

        {tab === 'type' && (
          <div className="q-sigdlg-type">
            <TextInput
              value={typed}
              placeholder={T.yourName}
              onChange={(e) => setTyped(e.target.value)}
              data-autofocus
            />
            <div className="q-styles">
              {signatureFonts.map((f) => {
                const style = signatureStyleFor(f, preview);
                return (
                  <button
                    key={f.id}
                    type="button"
                    className="q-style"
                    data-style={f.id}
                    data-active={f.id === fontId || undefined}
                    aria-pressed={f.id === fontId}
                    title={style.label}
                    onClick={() => setFontId(f.id)}
                  >
                    {/* Same direction as the raster, so a mixed name reads the same in both. */}
                    <span dir={hasHebrew(preview) ? 'rtl' : 'ltr'} style={{ fontFamily: style.family, fontWeight: style.weight, color }}>
                      {preview}
                    </span>
                  </button>
                );
              })}
            </div>
          </div>
        )}

        {tab === 'picture' && (
          <div className="q-sigdlg-picture">
            <input
              ref={fileInput}
              type="file"
              accept="image/png,image/jpeg,image/webp"
              className="q-hidden-input"
              tabIndex={-1}
              aria-hidden="true"
              onChange={choosePicture}
            />
            <button type="button" className="q-picture-drop" onClick={() => fileInput.current?.click()}>
              {picture ? (
                <img src={picture.image} alt="" className="q-picture-img" />
              ) : (
                <span className="q-muted">{t(T.choosePhoto)}</span>
              )}
            </button>
            <p className="q-muted q-small">{t(T.photoNote)}</p>
          </div>
        )}

        {tab === 'phone' && PhoneCapture && <PhoneCapture onReceived={receivePhone} />}

        <div className="q-sigdlg-fields">
          {/* A segmented choice is not a labelable control, so no <label> wraps it. */}
          <div className="q-field">
            <span className="q-field-caption">{t(T.kind)}</span>
            <Tabs<SignatureKind> value={kind} onChange={setKind} options={kindOptions} label={T.kind} />
          </div>
          <Field caption={T.name}>
            <TextInput value={name} placeholder={kindLabel(kind)} onChange={(e) => setName(e.target.value)} />
          </Field>
        </div>
      </div>
    </Modal>
  );
}
