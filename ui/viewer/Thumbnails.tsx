import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { RenderTask } from 'pdfjs-dist';
import { DocumentStore } from '@/document/DocumentStore';
import { PAGE_RENDERING } from '@/document/pdf';
import { useStore } from '@/foundation/store';
import { ViewStore } from './ViewStore';
import { noteScrolled, useNearness } from './nearness';
import { mountedRange } from './layout';
import type { PageSize } from '@/document/types';
import './thumbnails.css';

export const THUMB_WIDTH = 112;
const THUMB_MARGIN = '400px 0px';
// The strip's own geometry (thumbnails.css): padding above the first
// thumbnail, the gap between two, and what a thumbnail adds below its
// picture (6 px gap and the 11 px number).
const STRIP_PADDING = 16;
const THUMB_GAP = 16;
const THUMB_LABEL = 17;
// Thumbnails are mounted only this far around the strip's visible part, so
// a long document's strip holds pictures only around where it is scrolled.
const THUMB_MOUNT_MARGIN = 2400;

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

interface StripLayout {
  tops: number[];
  heights: number[];
}

function stripLayout(sizes: readonly PageSize[]): StripLayout {
  const tops: number[] = [];
  const heights: number[] = [];
  let y = STRIP_PADDING;
  for (const size of sizes) {
    const height = (THUMB_WIDTH * size.height) / size.width + THUMB_LABEL;
    tops.push(y);
    heights.push(height);
    y += height + THUMB_GAP;
  }
  return { tops, heights };
}

/** The strip of page pictures: marks the current page and pages with stamps,
 *  follows the current page, and navigates the viewer on a click. */
export function ThumbnailStrip() {
  const sizes = useStore(DocumentStore, (s) => s.sizes);
  const generation = useStore(DocumentStore, (s) => s.generation);
  const stamps = useStore(DocumentStore, (s) => s.stamps);
  const current = useStore(ViewStore, (s) => s.page);
  const [strip, setStrip] = useState<HTMLDivElement | null>(null);
  const [range, setRange] = useState({ first: 0, last: -1 });

  const stamped = useMemo(() => new Set(stamps.map((s) => s.page)), [stamps]);
  const layout = useMemo(() => stripLayout(sizes), [sizes]);
  const latest = useRef(layout);
  latest.current = layout;

  const updateRange = useCallback(() => {
    if (!strip) return;
    const next = mountedRange(latest.current, strip.scrollTop, strip.clientHeight, THUMB_MOUNT_MARGIN);
    setRange((r) => (r.first === next.first && r.last === next.last ? r : next));
  }, [strip]);

  useLayoutEffect(updateRange, [updateRange, layout]);

  useEffect(() => {
    if (!strip) return;
    let frame = 0;
    const onResize = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(updateRange);
    };
    const onScroll = () => {
      noteScrolled();
      onResize();
    };
    strip.addEventListener('scroll', onScroll, { passive: true });
    const observer = new ResizeObserver(onResize);
    observer.observe(strip);
    return () => {
      strip.removeEventListener('scroll', onScroll);
      observer.disconnect();
      cancelAnimationFrame(frame);
    };
  }, [strip, updateRange]);

  // Keep the current page's thumbnail in sight, moving the strip as little
  // as possible; it need not be mounted yet.
  useEffect(() => {
    if (!strip) return;
    const top = latest.current.tops[current - 1];
    const height = latest.current.heights[current - 1];
    if (top === undefined) return;
    if (top < strip.scrollTop) strip.scrollTop = top;
    else if (top + height > strip.scrollTop + strip.clientHeight) strip.scrollTop = top + height - strip.clientHeight;
  }, [strip, current]);

  const { first, last } = range;
  const spacer = (from: number, to: number) =>
    from <= to ? layout.tops[to] + layout.heights[to] - layout.tops[from] : 0;
  return (
    <div ref={setStrip} className="thumbnail-strip">
      {strip && first > 0 && <div className="thumbnail-spacer" style={{ height: spacer(0, first - 1) }} />}
      {strip &&
        sizes.slice(first, last + 1).map((size, k) => {
          const i = first + k;
          return (
            <PageThumbnail
              key={`${generation}:${i}`}
              page={i + 1}
              aspect={size.height / size.width}
              current={current === i + 1}
              stamped={stamped.has(i + 1)}
              root={strip}
            />
          );
        })}
      {strip && last < sizes.length - 1 && (
        <div className="thumbnail-spacer" style={{ height: spacer(last + 1, sizes.length - 1) }} />
      )}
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
  // The strip follows the current page, as fast as the interface's frames
  // go: thumbnails wait until scrolling pauses, so the ones it only sweeps
  // past cost no page object.
  const { settled } = useNearness(root, THUMB_MARGIN, button, true);
  const drawn = useRef(false);

  useEffect(() => {
    const target = canvas.current;
    if (!pdf || !settled || drawn.current || !target) return;
    let cancelled = false;
    let task: RenderTask | null = null;
    let cancelIdle = () => {};
    const draw = async () => {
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
        // Drawn once: what PDF.js keeps for drawing the page again can go.
        pdfPage.cleanup();
      } catch (error) {
        if (cancelled || (error as { name?: string } | null)?.name === 'RenderingCancelledException') return;
        console.warn(`thumbnail ${page}:`, error);
      }
    };
    // Not before the document's first page is on screen: they would be drawn
    // by the same worker, ahead of it.
    DocumentStore.whenPainted().then(() => {
      if (!cancelled) cancelIdle = whenIdle(draw);
    });
    return () => {
      cancelled = true;
      cancelIdle();
      task?.cancel();
    };
  }, [pdf, settled, page]);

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
