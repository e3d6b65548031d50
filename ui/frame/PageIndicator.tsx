import { useRef, useState, type KeyboardEvent } from 'react';
import { useLocalize, type LocalizedText } from '@/foundation/i18n';
import { useStore } from '@/foundation/store';
import { DocumentStore } from '@/document/DocumentStore';
import { ViewStore } from '@/viewer/ViewStore';

const PAGE: LocalizedText = { he: 'עמוד', en: 'Page' };
const PAGE_NUMBER: LocalizedText = { he: 'מספר עמוד', en: 'Page number' };

/** A whole number from 1 to the page count, or null. */
export function parsePageNumber(text: string, count: number): number | null {
  if (!/^\d+$/.test(text)) return null;
  const n = Number(text);
  return n >= 1 && n <= count ? n : null;
}

/** The current page as an editable number, then "/ count". */
export function PageIndicator() {
  const t = useLocalize();
  const page = useStore(ViewStore, (s) => s.page);
  const count = useStore(DocumentStore, (s) => s.sizes.length);
  // Typed text while the field has the focus; null shows the current page.
  const [typed, setTyped] = useState<string | null>(null);
  const dropped = useRef(false);
  const justFocused = useRef(false);

  const commit = () => {
    const n = dropped.current || typed === null ? null : parsePageNumber(typed, count);
    dropped.current = false;
    setTyped(null);
    if (n !== null) ViewStore.go(n);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') {
      e.currentTarget.blur();
    } else if (e.key === 'Escape') {
      dropped.current = true;
      e.currentTarget.blur();
    }
  };

  return (
    <div className="q-page-indicator" dir="ltr" title={t(PAGE)}>
      <input
        className="q-page-input"
        inputMode="numeric"
        aria-label={t(PAGE_NUMBER)}
        value={typed ?? String(page)}
        size={Math.max(2, String(count).length)}
        onFocus={(e) => {
          setTyped(String(page));
          e.currentTarget.select();
          justFocused.current = true;
        }}
        onMouseUp={(e) => {
          // The click that focused the field would otherwise place a caret over the selection.
          if (justFocused.current) e.preventDefault();
          justFocused.current = false;
        }}
        onChange={(e) => setTyped(e.currentTarget.value.replace(/\D+/g, ''))}
        onKeyDown={(e) => {
          justFocused.current = false;
          onKeyDown(e);
        }}
        onBlur={commit}
      />
      <span className="q-page-count">/ {count}</span>
    </div>
  );
}
