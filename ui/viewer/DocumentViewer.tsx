import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { DocumentStore } from '@/document/DocumentStore';
import { setEditorScale } from '@/document/textBox';
import { useLocalize, type LocalizedText } from '@/foundation/i18n';
import { useStore } from '@/foundation/store';
import { noteScrolled } from './nearness';
import { CopyToPagesDialog } from './CopyToPagesDialog';
import { placementRect } from './placement';
import { newStampFor } from './StampLayer';
import { PageView } from './PageView';
import { ViewStore } from './ViewStore';
import {
  GOTO_OFFSET,
  anchorScroll,
  currentPage,
  keepPageInPlace,
  layoutColumn,
  mountedRange,
  resolveZoom,
  wheelZoom,
  type ColumnLayout,
} from './layout';
import './viewer.css';

// WebKit's pinch gesture events; absent from the standard DOM typings.
interface GestureEvent extends UIEvent {
  scale: number;
}

// Where the pointer last was, in client coordinates: the page under it is
// the one kept in place when the column changes under a resting pointer,
// which may have arrived before the column did.
let pointer: { x: number; y: number } | null = null;
if (typeof window !== 'undefined') {
  window.addEventListener('pointermove', (e) => (pointer = { x: e.clientX, y: e.clientY }), { capture: true, passive: true });
  window.addEventListener('pointerout', (e) => {
    if (!e.relatedTarget) pointer = null;
  });
}

/** Content height under the pointer when it rests over the column, else the
 *  top of the view. */
function anchorHeight(container: HTMLElement, scrollTop: number): number {
  if (!pointer) return scrollTop;
  const box = container.getBoundingClientRect();
  const x = pointer.x - box.left;
  const y = pointer.y - box.top;
  return x >= 0 && y >= 0 && x < container.clientWidth && y < container.clientHeight ? scrollTop + y : scrollTop;
}
const DOCUMENT: LocalizedText = { he: 'המסמך', en: 'Document' };

/** The open document as one scrollable column of pages. */
export function DocumentViewer() {
  const l = useLocalize();
  const sizes = useStore(DocumentStore, (s) => s.sizes);
  const generation = useStore(DocumentStore, (s) => s.generation);
  const mode = useStore(ViewStore, (s) => s.mode);
  const custom = useStore(ViewStore, (s) => s.custom);
  const goTo = useStore(ViewStore, (s) => s.goTo);

  const [container, setContainer] = useState<HTMLDivElement | null>(null);
  const [view, setView] = useState({ width: 0, height: 0 });
  // Only pages near the view are mounted; the others are part of the
  // content's height alone.
  const [range, setRange] = useState({ first: 0, last: -1 });

  // Measured before first paint and on every resize.
  useLayoutEffect(() => {
    if (!container) return;
    const measure = () =>
      setView((v) =>
        v.width === container.clientWidth && v.height === container.clientHeight
          ? v
          : { width: container.clientWidth, height: container.clientHeight },
      );
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(container);
    return () => observer.disconnect();
  }, [container]);

  const factor = resolveZoom({ mode, custom, width: view.width, height: view.height, sizes });
  const layout = useMemo(() => layoutColumn(sizes, factor, view.width), [sizes, factor, view.width]);

  const latest = useRef(layout);
  latest.current = layout;
  // The pages mounted for the column's current scroll position.
  const updateRange = (column: HTMLElement) => {
    const next = mountedRange(latest.current, column.scrollTop, column.clientHeight);
    setRange((r) => (r.first === next.first && r.last === next.last ? r : next));
  };
  const previous = useRef<ColumnLayout | null>(null);
  const scrolled = useRef({ top: 0, left: 0 });

  useLayoutEffect(() => {
    ViewStore.setScale(factor);
    setEditorScale(factor);
  }, [factor]);

  // A new document, once the column is measured, shows the view's current
  // page: the first after a reset, the same page when the signed copy
  // replaces its original. The page is written back so the page field, the
  // thumbnails and the exports name the page on screen.
  const shown = useRef<number | null>(null);
  useLayoutEffect(() => {
    if (!container || view.width === 0 || shown.current === generation) return;
    shown.current = generation;
    const page = Math.min(Math.max(ViewStore.get().page, 1), Math.max(sizes.length, 1));
    const top = page > 1 ? Math.max(0, (latest.current.tops[page - 1] ?? 0) - GOTO_OFFSET) : 0;
    container.scrollTo({ top, left: 0, behavior: 'instant' });
    scrolled.current = { top: container.scrollTop, left: container.scrollLeft };
    previous.current = null;
    ViewStore.setPage(page);
  }, [container, generation, sizes.length, view.width]);

  // Keep the point under the view's centre in place across a zoom change.
  useLayoutEffect(() => {
    if (!container) return;
    const before = previous.current;
    // The first measurement is not a zoom: nothing to keep in place yet.
    previous.current = view.width > 0 ? layout : null;
    if (!before) return;
    const next = anchorScroll(sizes, before, layout, scrolled.current, {
      width: container.clientWidth,
      height: container.clientHeight,
    });
    if (next) {
      container.scrollTo({ top: next.top, left: next.left, behavior: 'instant' });
    } else {
      // Real page sizes arriving for assumed ones move the pages below them,
      // or widen the column, without moving the one being read or pointed at.
      const kept = keepPageInPlace(before, layout, scrolled.current, anchorHeight(container, scrolled.current.top));
      if (!kept) return;
      container.scrollTo({ ...kept, behavior: 'instant' });
    }
    scrolled.current = { top: container.scrollTop, left: container.scrollLeft };
  }, [container, layout, sizes, view.width]);

  // After the zoom keeping above, which may have scrolled.
  useLayoutEffect(() => {
    if (container) updateRange(container);
  }, [container, layout, view.height]);

  // Only requests made while the viewer is up navigate it.
  const handledGoTo = useRef(ViewStore.get().goTo);
  useLayoutEffect(() => {
    if (!container || !goTo || goTo === handledGoTo.current) return;
    handledGoTo.current = goTo;
    const top = latest.current.tops[goTo.page - 1];
    if (top === undefined) return;
    container.scrollTo({ top: top - GOTO_OFFSET, left: container.scrollLeft, behavior: 'instant' });
  }, [container, goTo]);

  // The current page, once per animation frame at most.
  useEffect(() => {
    if (!container) return;
    let frame = 0;
    const onScroll = () => {
      noteScrolled();
      scrolled.current = { top: container.scrollTop, left: container.scrollLeft };
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        ViewStore.setPage(currentPage(latest.current.tops, container.scrollTop, container.clientHeight));
        updateRange(container);
      });
    };
    container.addEventListener('scroll', onScroll, { passive: true });
    return () => {
      container.removeEventListener('scroll', onScroll);
      cancelAnimationFrame(frame);
    };
  }, [container]);

  // Ctrl/Cmd + wheel and pinch zoom around the view's centre. WebKitGTK
  // delivers a touchpad pinch as Ctrl + wheel; WebKit on macOS as gestures.
  useEffect(() => {
    if (!container) return;
    let base = 1;
    const onWheel = (e: WheelEvent) => {
      if (!e.ctrlKey && !e.metaKey) return;
      e.preventDefault();
      ViewStore.setZoom(wheelZoom(ViewStore.get().scale, e.deltaY, e.deltaMode));
    };
    const onGestureStart = (e: Event) => {
      e.preventDefault();
      base = ViewStore.get().scale;
    };
    const onGestureChange = (e: Event) => {
      e.preventDefault();
      ViewStore.setZoom(base * (e as GestureEvent).scale);
    };
    container.addEventListener('wheel', onWheel, { passive: false });
    container.addEventListener('gesturestart', onGestureStart);
    container.addEventListener('gesturechange', onGestureChange);
    return () => {
      container.removeEventListener('wheel', onWheel);
      container.removeEventListener('gesturestart', onGestureStart);
      container.removeEventListener('gesturechange', onGestureChange);
    };
  }, [container]);

  return (
    // Focusable so that the keyboard can scroll it, and Enter on it places the
    // armed item without a pointer.
    <div
      ref={setContainer}
      className="document-viewer"
      data-viewer
      dir="ltr"
      role="region"
      aria-label={l(DOCUMENT)}
      tabIndex={0}
      onKeyDown={(e) => {
        if (e.key !== 'Enter' || e.target !== e.currentTarget) return;
        if (placeAtPageCentre()) e.preventDefault();
      }}
    >
      <div className="document-viewer-content" style={{ width: layout.width, height: layout.height }}>
        {container &&
          sizes.slice(range.first, range.last + 1).map((size, k) => {
            const i = range.first + k;
            return (
              <PageView
                key={`${generation}:${i}`}
                page={i + 1}
                top={layout.tops[i]}
                left={layout.lefts[i]}
                width={size.width}
                height={size.height}
                scale={factor}
                root={container}
              />
            );
          })}
      </div>
      <CopyToPagesDialog />
    </div>
  );
}

/** Places the armed item at the centre of the current page, as a click there
 *  would, and hands it the focus so that the arrow keys move it next. */
function placeAtPageCentre(): boolean {
  const item = ViewStore.get().placing;
  const page = ViewStore.get().page;
  const size = DocumentStore.get().sizes[page - 1];
  if (!item || !size) return false;
  const rect = placementRect(item, { x: size.width / 2, y: size.height / 2 }, size);
  // A text box starts at the point; centre it as a picture is.
  if (item.kind === 'textbox') rect.x = Math.max(0, (size.width - rect.width) / 2);
  const id = DocumentStore.addStamp(newStampFor(item, page, rect));
  ViewStore.arm(null);
  requestAnimationFrame(() => document.querySelector<HTMLElement>(`[data-stamp-id="${id}"]`)?.focus());
  return true;
}
