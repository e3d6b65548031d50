// The document assistant's side panel: presets, the conversation with its
// proposed fills, and the question box.
import { useEffect, useRef, useState } from 'react';
import { AlertTriangle, ArrowUp, Check, Lock, LoaderCircle, PenLine, Sparkles, Undo2, X } from 'lucide-react';
import { BusyStore, Button, IconButton } from '@/foundation/kit';
import { useLang, useLocalize, type LocalizedText } from '@/foundation/i18n';
import { useStore } from '@/foundation/store';
import { DocumentStore } from '@/document/DocumentStore';
import { FillPreviewStore } from '@/viewer/FillPreviewLayer';
import { ViewStore } from '@/viewer/ViewStore';
import { AuthStore, hasOrganization } from './AuthStore';
import {
  applyFills,
  ask,
  assistantPresets,
  AssistantStore,
  canUndo,
  cancelFills,
  conditionsFor,
  editFill,
  fillRefusalText,
  isBlocked,
  previewFills,
  removeFill,
  undoFills,
  type AssistantEntry,
} from './AssistantStore';
import { CloudVersions } from './documents';
import type { Fill } from './records';

const T = {
  title: { he: 'עוזר ה-AI', en: 'AI assistant' },
  close: { he: 'סגירה', en: 'Close' },
  welcome: { he: 'שאלו על המסמך — או בקשו למלא אותו', en: 'Ask about this document — or have it filled in' },
  welcomeText: {
    he: 'ה-AI עונה מתוך הטקסט של המסמך, ויודע למלא מקומות ריקים: תאריכים, שמות, פרטי הארגון והלקוח. הוא כותב רק מה שידוע לו בוודאות, ומה שחסר הוא אומר.',
    en: "The AI answers from the document's text, and can fill in blanks: dates, names, your organization's and the customer's details. It writes only what it knows for sure, and says what's missing.",
  },
  locked: { he: 'המסמך נעול, ולכן אפשר רק לשאול עליו.', en: 'The document is locked, so you can only ask about it.' },
  notCloud: {
    he: 'עוזר ה-AI עובד על מסמכים מ-Quillo. פתחו מסמך של הארגון, או העלו את הקובץ הזה ל-Quillo.',
    en: 'The AI assistant works on documents from Quillo. Open one of your organization’s documents, or upload this file to Quillo.',
  },
  notPdf: { he: 'עוזר ה-AI עובד על קובצי PDF שהועלו ל-Quillo.', en: 'The AI assistant works on PDF files uploaded to Quillo.' },
  signIn: { he: 'התחברו ל-Quillo כדי להשתמש בעוזר ה-AI.', en: 'Sign in to Quillo to use the AI assistant.' },
  reading: { he: 'קורא את המסמך…', en: 'Reading the document…' },
  undone: { he: 'המילוי בוטל', en: 'Fills undone' },
  undo: { he: 'ביטול המילוי', en: 'Undo' },
  notNewest: {
    he: 'מאז נוצרה גרסה חדשה יותר של המסמך, ולכן אי אפשר לבטל את המילוי.',
    en: "A newer version of the document was made since, so this can't be undone.",
  },
  cancel: { he: 'ביטול', en: 'Cancel' },
  notKnown: { he: 'לא ידוע לי: ', en: 'Not known to me: ' },
  retry: { he: 'נסו שוב', en: 'Retry' },
  placeholderEditable: { he: 'שאלה על המסמך, או מה למלא בו…', en: 'A question, or what to fill in…' },
  placeholderLocked: { he: 'שאלה על המסמך…', en: 'A question about the document…' },
  placeholderOff: { he: 'לא זמין למסמך הזה', en: 'Not available for this document' },
  question: { he: 'שאלה על המסמך', en: 'Question about the document' },
  send: { he: 'שליחה', en: 'Send' },
  page: { he: "עמ' ", en: 'p. ' },
  goToPage: { he: 'לעמוד', en: 'Go to the page' },
  remove: { he: 'הסרה', en: 'Remove' },
} satisfies Record<string, LocalizedText>;

const filledCount = (n: number, version: number): LocalizedText => ({
  he: `מולאו ${n} שדות — גרסה ${version}`,
  en: `${n} blank(s) filled — version ${version}`,
});
const toFillCount = (n: number): LocalizedText => ({
  he: `${n} שדות למילוי — בדקו ואשרו`,
  en: `${n} blank(s) to fill — check and apply`,
});
const fillIn = (k: number): LocalizedText => ({ he: `מילוי (${k})`, en: `Fill in (${k})` });

/** The panel's conditions, worked out from the open document and the session. */
function useConditions() {
  const origin = useStore(DocumentStore, (s) => s.file?.origin);
  const organization = useStore(AuthStore, hasOrganization);
  return {
    ...conditionsFor(origin, organization),
    documentId: origin?.kind === 'cloud' ? origin.documentId : null,
    organization,
  };
}

export function AssistantPanel() {
  const t = useLocalize();
  const { cloud, available, editable, documentId, organization } = useConditions();
  const entries = useStore(AssistantStore, (s) => s.entries);
  const busy = useStore(BusyStore, (s) => s.busy !== null);
  const blocked = isBlocked(entries, busy);
  const scroller = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (documentId !== null) AssistantStore.start(documentId);
  }, [documentId]);

  useEffect(() => {
    const el = scroller.current;
    if (el) el.scrollTo?.({ top: el.scrollHeight, behavior: 'smooth' });
  }, [entries]);

  useEffect(() => {
    FillPreviewStore.set({ pending: previewFills(entries, editable) });
  }, [entries, editable]);

  // Proposals are only shown while the panel is.
  useEffect(() => () => FillPreviewStore.set({ pending: [] }), []);

  const unavailableNote = !cloud ? T.notCloud : organization ? T.notPdf : T.signIn;

  return (
    <aside className="q-side-panel q-assistant" aria-label={t(T.title)} data-assistant-panel="">
      <header className="q-side-panel-header q-assistant-header">
        <h2 className="q-side-panel-title q-assistant-title">
          <Sparkles size={18} className="q-violet" aria-hidden />
          {t(T.title)}
        </h2>
        <IconButton size="sm" label={T.close} icon={X} onClick={() => ViewStore.setAI(false)} />
      </header>

      <div className="q-assistant-body" ref={scroller}>
        {!available ? (
          <p className="q-assistant-note">{t(unavailableNote)}</p>
        ) : (
          entries.length === 0 && (
            <div className="q-assistant-welcome">
              <div className="q-assistant-welcome-head">
                <Sparkles size={16} aria-hidden />
                <strong>{t(T.welcome)}</strong>
              </div>
              <p>{t(T.welcomeText)}</p>
              {!editable && (
                <p className="q-assistant-lock">
                  <Lock size={14} aria-hidden />
                  {t(T.locked)}
                </p>
              )}
            </div>
          )
        )}
        {entries.map((entry) => (
          <Entry key={entry.id} entry={entry} editable={editable} blocked={blocked} />
        ))}
      </div>

      <AskForm available={available} editable={editable} blocked={blocked} />
    </aside>
  );
}

function Entry({ entry, editable, blocked }: { entry: AssistantEntry; editable: boolean; blocked: boolean }) {
  const t = useLocalize();
  return (
    <div className="q-assistant-entry" data-entry-state={entry.state}>
      <div className="q-assistant-question" dir="auto">
        {entry.question}
      </div>
      {entry.state === 'pending' && (
        <div className="q-assistant-pending">
          <LoaderCircle size={16} className="q-spin" aria-hidden />
          {t(T.reading)}
        </div>
      )}
      {entry.state === 'error' && (
        <div className="q-assistant-error" role="alert">
          <AlertTriangle size={16} aria-hidden />
          <span>{entry.message ? t(entry.message) : ''}</span>
          {entry.code === 'ai_failed' && (
            <button type="button" className="q-textbutton" disabled={blocked} onClick={() => void ask(entry.question)}>
              {t(T.retry)}
            </button>
          )}
        </div>
      )}
      {entry.state === 'done' && entry.res && <Answer entry={entry} editable={editable} blocked={blocked} />}
    </div>
  );
}

function Answer({ entry, editable, blocked }: { entry: AssistantEntry; editable: boolean; blocked: boolean }) {
  const t = useLocalize();
  const res = entry.res!;
  const fills = entry.fills ?? [];
  const k = fills.filter((f) => f.text.trim() !== '').length;
  const showRefusal = !!res.fill_unavailable && (fills.length > 0 || !res.answer);
  const documentId = useStore(AssistantStore, (s) => s.documentId);
  // Redrawn whenever a new version of the document is seen.
  useStore(CloudVersions, (s) => s.seen);
  const undoable = canUndo(entry, documentId);
  return (
    <div className="q-assistant-answer">
      {res.answer && (
        <p className="q-assistant-text" dir="auto">
          {res.answer}
        </p>
      )}
      {entry.applied && (
        <div className="q-assistant-applied">
          <div className="q-assistant-applied-head">
            <Check size={16} aria-hidden />
            {entry.undone ? t(T.undone) : t(filledCount(entry.applied.fills.length, entry.applied.version))}
          </div>
          {!entry.undone && (
            <>
              <FillList fills={entry.applied.fills} />
              {editable && (
                <>
                  <Button
                    variant="ghost"
                    size="sm"
                    icon={Undo2}
                    label={T.undo}
                    disabled={blocked || !undoable}
                    onClick={() => void undoFills(entry.id)}
                  />
                  {!undoable && <p className="q-assistant-undo-note">{t(T.notNewest)}</p>}
                </>
              )}
            </>
          )}
        </div>
      )}
      {fills.length > 0 && (
        <div className="q-assistant-proposals">
          <div className="q-assistant-proposals-head">
            <PenLine size={16} aria-hidden />
            {t(toFillCount(fills.length))}
          </div>
          <FillList fills={fills} entryId={entry.id} />
          <div className="q-assistant-actions">
            <Button
              variant="primary"
              size="sm"
              icon={Check}
              label={fillIn(k)}
              loading={entry.applying}
              disabled={!editable || blocked || k === 0}
              onClick={() => void applyFills(entry.id)}
            />
            <Button variant="ghost" size="sm" label={T.cancel} disabled={entry.applying} onClick={() => cancelFills(entry.id)} />
          </div>
        </div>
      )}
      {showRefusal && (
        <p className="q-assistant-refusal">
          <Lock size={14} aria-hidden />
          {t(fillRefusalText(res.fill_unavailable!))}
        </p>
      )}
      {res.missing.length > 0 && (
        <p className="q-assistant-missing">
          {t(T.notKnown)}
          {res.missing.join(' · ')}
        </p>
      )}
      <div className="q-assistant-model">
        <Sparkles size={12} aria-hidden />
        <span dir="ltr">{res.model ?? ''}</span>
      </div>
    </div>
  );
}

/** Read-only rows for applied fills; editable rows (with an entry) for proposals. */
function FillList({ fills, entryId }: { fills: readonly Fill[]; entryId?: string }) {
  const t = useLocalize();
  return (
    <ul className="q-fill-list">
      {fills.map((fill, i) => {
        const label = fill.label.replace('[___]', '___');
        return (
          <li key={`${fill.slot ?? i}:${fill.page}`} className="q-fill-row">
            <button type="button" className="q-fill-page" title={t(T.goToPage)} onClick={() => ViewStore.go(fill.page)}>
              {t(T.page)}
              {fill.page}
            </button>
            <span className="q-fill-label" title={fill.label} dir="auto">
              {label}
            </span>
            {entryId ? (
              <>
                <input
                  className="q-fill-input"
                  dir="auto"
                  aria-label={fill.label}
                  value={fill.text}
                  onChange={(e) => editFill(entryId, i, e.target.value)}
                />
                <IconButton size="sm" icon={X} label={T.remove} onClick={() => removeFill(entryId, i)} />
              </>
            ) : (
              <span className="q-fill-chip" dir="auto">
                {fill.text}
              </span>
            )}
          </li>
        );
      })}
    </ul>
  );
}

function AskForm({ available, editable, blocked }: { available: boolean; editable: boolean; blocked: boolean }) {
  const t = useLocalize();
  const lang = useLang();
  const [text, setText] = useState('');
  const send = (question: string) => {
    if (!question.trim()) return;
    setText('');
    void ask(question);
  };
  const placeholder = editable ? T.placeholderEditable : available ? T.placeholderLocked : T.placeholderOff;
  return (
    <footer className="q-assistant-footer">
      {available && (
        <div className="q-assistant-presets">
          {assistantPresets
            .filter((p) => editable || !p.fill)
            .map((p) => (
              <button
                key={p.text.en}
                type="button"
                className="q-chip"
                disabled={blocked}
                onClick={() => send(p.text[lang])}
              >
                {p.fill && <PenLine size={12} aria-hidden />}
                {p.text[lang]}
              </button>
            ))}
        </div>
      )}
      <form
        className="q-assistant-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (!blocked) send(text);
        }}
      >
        <textarea
          rows={2}
          value={text}
          disabled={!available}
          placeholder={t(placeholder)}
          aria-label={t(T.question)}
          dir="auto"
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
              e.preventDefault();
              if (!blocked) send(text);
            }
          }}
        />
        <Button
          type="submit"
          variant="primary"
          className="q-assistant-send"
          icon={ArrowUp}
          aria-label={t(T.send)}
          title={t(T.send)}
          disabled={!available || !text.trim() || blocked}
        />
      </form>
    </footer>
  );
}
