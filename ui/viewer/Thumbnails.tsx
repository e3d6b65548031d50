import { memo, useEffect, useMemo, useRef, useState } from 'react';
import type { RenderTask } from 'pdfjs-dist';
import { DocumentStore } from '@/document/DocumentStore';
import { PAGE_RENDERING } from '@/document/pdf';
import { useStore } from '@/foundation/store';
import { ViewStore } from './ViewStore';
import { observeNear } from './nearness';
import './thumbnails.css';

export const THUMB_WIDTH = 112;
const THUMB_MARGIN = '400px 0px';
// Beyond this a thumbnail's picture is let go, so a long document's strip
// holds pictures only around where it is scrolled.
const THUMB_KEEP_MARGIN = '2400px 0px';

// Thumbnails are drawn when the interface has nothing else to do, so they
// never hold up the pages of the viewer.
const whenIdle: (run: () => void) => () => void =
  typeof requestIdleCallback === 'function'
    ? (run) => {
        const id = requestIdleCallback(run, { timeout: 1000 });
        return () => cancelIdleCallback(id);
      }
    : (run) => {
        const id = setTimeout(run, 50);
        return () => clearTimeout(id);
      };

/** The strip of page pictures: marks the current page and pages with stamps,
 *  follows the current page, and navigates the viewer on a click. */
export function ThumbnailStrip() {
  const sizes = useStore(DocumentStore, (s) => s.sizes);
  const generation = useStore(DocumentStore, (s) => s.generation);
  const stamps = useStore(DocumentStore, (s) => s.stamps);
  const current = useStore(ViewStore, (s) => s.page);
  const [strip, setStrip] = useState<HTMLDivElement | null>(null);

  const stamped = useMemo(() => new Set(stamps.map((s) => s.page)), [stamps]);

  useEffect(() => {
    strip?.querySelector(`[data-thumb="${current}"]`)?.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }, [strip, current]);

  return (
    <div ref={setStrip} className="thumbnail-strip">
      {strip &&
        sizes.map((size, i) => (
          <PageThumbnail
            key={`${generation}:${i}`}
            page={i + 1}
            aspect={size.height / size.width}
            current={current === i + 1}
            stamped={stamped.has(i + 1)}
            root={strip}
          />
        ))}
    </div>
  );
}

interface PageThumbnailProps {
  page: number;
  /** Height divided by width at scale 1. */
  aspect: number;
  current: boolean;
  stamped: boolean;
  root: HTMLElement;
}

const PageThumbnail = memo(function PageThumbnail({ page, aspect, current, stamped, root }: PageThumbnailProps) {
  const pdf = useStore(DocumentStore, (s) => s.pdf);
  const button = useRef<HTMLButtonElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const [seen, setSeen] = useState(false);
  const drawn = useRef(false);

  useEffect(() => {
    const el = button.current;
    if (!el) return;
    const stopNear = observeNear(root, THUMB_MARGIN, el, (near) => {
      if (near) setSeen(true);
    });
    // Far away, the picture goes; the thumbnail is drawn again on return.
    const stopKept = observeNear(root, THUMB_KEEP_MARGIN, el, (kept) => {
      if (kept) return;
      const target = canvas.current;
      if (target && target.width > 0) {
        target.width = 0;
        target.height = 0;
      }
      drawn.current = false;
      setSeen(false);
    });
    return () => {
      stopNear();
      stopKept();
    };
  }, [root]);

  useEffect(() => {
    const target = canvas.current;
    if (!pdf || !seen || drawn.current || !target) return;
    let cancelled = false;
    let task: RenderTask | null = null;
    const cancelIdle = whenIdle(async () => {
      try {
        const pdfPage = await pdf.getPage(page);
        if (cancelled) return;
        const d = window.devicePixelRatio || 1;
        const unit = pdfPage.getViewport({ scale: 1 });
        const viewport = pdfPage.getViewport({ scale: (THUMB_WIDTH * d) / unit.width });
        target.width = Math.floor(viewport.width);
        target.height = Math.floor(viewport.height);
        task = pdfPage.render({ canvas: target, viewport, ...PAGE_RENDERING });
        await task.promise;
        if (cancelled) return;
        drawn.current = true;
      } catch (error) {
        if (cancelled || (error as { name?: string } | null)?.name === 'RenderingCancelledException') return;
        console.warn(`thumbnail ${page}:`, error);
      }
    });
    return () => {
      cancelled = true;
      cancelIdle();
      task?.cancel();
    };
  }, [pdf, seen, page]);

  return (
    <button
      ref={button}
      type="button"
      className={`page-thumb${current ? ' is-current' : ''}`}
      data-thumb={page}
      aria-current={current ? 'page' : undefined}
      onClick={() => ViewStore.go(page)}
    >
      <span className="page-thumb-picture" style={{ width: THUMB_WIDTH, height: THUMB_WIDTH * aspect }}>
        <canvas ref={canvas} />
        {stamped && <span className="page-thumb-dot" aria-hidden />}
      </span>
      <span className="page-thumb-number">{page}</span>
    </button>
  );
});

/** The strip under the name the frame uses. */
export const Thumbnails = ThumbnailStrip;
