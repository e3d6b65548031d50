// Saving a copy of the open document with its stamps burned in.
import { platform, FORMATS, type SavedFile } from '@/foundation/platform';
import { runBusy, showToast, type ToastAction } from '@/foundation/kit';
import { LanguageStore, type LocalizedText } from '@/foundation/i18n';
import { rasterizeTextBox } from './textBox';
import { burnStamps, type ImageStamp } from './burn';
import { sameStamp } from './history';
import { DocumentStore } from './DocumentStore';
import { rememberRecent } from './opening';
import { copyName, signedName } from './outputNames';
import { TEXTBOX_DEFAULTS, type DocumentFile, type Stamp } from './types';

export { burnStamps } from './burn';

export const SAVING: LocalizedText = { he: 'שומר…', en: 'Saving…' };
const SIGNED_SAVED: LocalizedText = { he: 'העותק החתום נשמר', en: 'Signed copy saved' };
const FILE_SAVED: LocalizedText = { he: 'הקובץ נשמר', en: 'File saved' };
const SAVE_FAILED: LocalizedText = { he: 'השמירה נכשלה', en: "Couldn't save" };
export const SHOW_IN_FOLDER: LocalizedText = { he: 'הצגה בתיקייה', en: 'Show in folder' };

export const NO_DOCUMENT = 'no document';

/** A text shown the same in both languages (names, messages). */
export function same(text: string): LocalizedText {
  return { he: text, en: text };
}

/** Text boxes become pictures of their text; empty ones are dropped. */
export async function rasterizeTextBoxes(stamps: readonly Stamp[]): Promise<ImageStamp[]> {
  const out: ImageStamp[] = [];
  for (const stamp of stamps) {
    if (stamp.kind !== 'textbox') {
      out.push(stamp);
      continue;
    }
    const text = stamp.text ?? '';
    if (!text.trim()) continue;
    const raster = await rasterizeTextBox({
      text,
      width: stamp.width,
      fontSize: stamp.fontSize ?? TEXTBOX_DEFAULTS.fontSize,
      dir: stamp.dir ?? TEXTBOX_DEFAULTS.dir,
      color: stamp.color ?? TEXTBOX_DEFAULTS.color,
    });
    out.push({ page: stamp.page, x: stamp.x, y: stamp.y, width: stamp.width, height: raster.height, image: raster.image });
  }
  return out;
}

/** The document's bytes with every stamp burned in; unchanged when nothing
 *  is left to burn. */
export async function buildSignedBytes(): Promise<Uint8Array> {
  const ready = DocumentStore.ready();
  if (!ready) throw new Error(NO_DOCUMENT);
  const { file, pdf, stamps, password } = ready;
  const images = await rasterizeTextBoxes(stamps);
  if (images.length === 0) return file.bytes;
  return burnStamps(file.bytes, pdf, images, password, (note) => platform.log?.(note));
}

/** The folder hint for save dialogs: the document's own path when local. */
export function nearPath(file: DocumentFile): string | undefined {
  return file.origin.kind === 'local' ? file.origin.path : undefined;
}

export function revealAction(saved: SavedFile, context: string): ToastAction | undefined {
  const { path } = saved;
  if (!path || !platform.reveal) return undefined;
  const reveal = platform.reveal;
  return {
    label: SHOW_IN_FOLDER,
    run: () => {
      reveal(path).catch((error) => console.warn(context, error));
    },
  };
}

/** Saves a copy, signed when there are stamps; the signed copy then becomes
 *  the open document. True when it did and nothing is left to place, so the
 *  caller can put the signing tools away. */
export async function saveDocument(): Promise<boolean> {
  const start = DocumentStore.get();
  const { file } = start;
  if (!file) return false;
  const signed = start.stamps.length > 0;
  const done = await runBusy(SAVING, async () => {
    try {
      // The stamps exactly as burned, by id.
      const burned = new Map(DocumentStore.get().stamps.map((s) => [s.id, s]));
      const { password } = DocumentStore.get();
      const bytes = await buildSignedBytes();
      const lang = LanguageStore.get().lang;
      const name = signed ? signedName(file.name, lang) : copyName(file.name);
      const saved = await platform.saveFile(bytes, name, FORMATS.pdf, nearPath(file));
      if (!saved) return false;

      let finished = false;
      const now = DocumentStore.get().stamps;
      // A stamp moved, edited or removed during the save differs from the
      // file: reopening would undo that change, so the document stays as it is.
      const kept = now.filter((s) => {
        const before = burned.get(s.id);
        return before !== undefined && sameStamp(before, s);
      });
      if (signed && kept.length === burned.size && DocumentStore.get().file === file) {
        // Stamps placed while the dialog was open are not in the file: keep them.
        const later = now.filter((s) => !burned.has(s.id));
        const copy: DocumentFile = { name: saved.name, bytes, origin: { kind: 'local', path: saved.path } };
        // The save stays undoable: the history goes on with the copy.
        await DocumentStore.openSaved(copy);
        // Another document opened during the reload is not the copy's to touch.
        const current = () => DocumentStore.get().file === copy;
        // A protected original gives a copy with the same password.
        if (current() && DocumentStore.get().status === 'password' && password !== undefined) {
          await DocumentStore.unlock(password);
        }
        if (current()) {
          DocumentStore.placeAgain(later);
          finished = later.length === 0;
        }
      }
      if (saved.path) await rememberRecent(saved.path, saved.name);
      showToast('success', signed ? SIGNED_SAVED : FILE_SAVED, {
        body: same(saved.name),
        action: revealAction(saved, 'save:'),
      });
      return finished;
    } catch (error) {
      console.warn('save:', error);
      // A native command's plain-text failure has no message: the body stays empty.
      const message = error instanceof Error ? error.message : '';
      showToast('error', SAVE_FAILED, message ? { body: same(message) } : {});
      return false;
    }
  });
  return done ?? false;
}
