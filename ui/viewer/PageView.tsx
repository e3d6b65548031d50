import { memo, useEffect, useRef, useState, type CSSProperties } from 'react';
import { TextLayer } from 'pdfjs-dist';
import type { RenderTask } from 'pdfjs-dist';
import { DocumentStore } from '@/document/DocumentStore';
import { PAGE_RENDERING, paintLinkBorders } from '@/document/pdf';
import { useStore } from '@/foundation/store';
import { Spinner } from '@/foundation/kit';
import { FillPreviewLayer } from './FillPreviewLayer';
import { StampLayer } from './StampLayer';
import { RENDER_MARGIN, RERENDER_DELAY, renderRatio } from './layout';
import { useNearness } from './nearness';
import './textLayer.css';

export interface PageViewProps {
  /** 1-based page number. */
  page: number;
  top: number;
  left: number;
  /** Size at scale 1, page units. */
  width: number;
  height: number;
  scale: number;
  /** The scroll container: the root of visibility tracking. */
  root: HTMLElement | null;
}

const isCancel = (e: unknown) => (e as { name?: string } | null)?.name === 'RenderingCancelledException';

/** One page of the column: a canvas only while near the visible area, a text
 *  layer built once at scale 1 and scaled by CSS, and the stamp layers. */
export const PageView = memo(function PageView({ page, top, left, width, height, scale, root }: PageViewProps) {
  const pdf = useStore(DocumentStore, (s) => s.pdf);
  const holder = useRef<HTMLDivElement>(null);
  const element = useRef<HTMLDivElement>(null);
  const textLayer = useRef<HTMLDivElement>(null);
  const textBuilt = useRef(false);
  const renderedScale = useRef<number | null>(null);
  // Whether this view asked PDF.js for its page: only then is there anything
  // to free when it goes (asking only to free would keep a page object alive).
  const fetched = useRef(false);
  // Near long enough to be drawn: not just passing by in a fast scroll.
  const { near, settled } = useNearness(root, RENDER_MARGIN, element);
  const [hasCanvas, setHasCanvas] = useState(false);

  useEffect(() => {
    const box = holder.current;
    if (!box) return;
    if (!near) {
      box.replaceChildren();
      renderedScale.current = null;
      setHasCanvas(false);
      return;
    }
    if (!pdf || !settled || renderedScale.current === scale) return;
    let cancelled = false;
    let task: RenderTask | null = null;
    // A page already showing a canvas waits, so a burst of zoom steps renders
    // once; meanwhile its old canvas stays, stretched to the new size.
    const delay = box.childElementCount > 0 ? RERENDER_DELAY : 0;
    const timer = setTimeout(async () => {
      try {
        fetched.current = true;
        const pdfPage = await pdf.getPage(page);
        if (cancelled) return;
        const d = renderRatio(width * scale, height * scale, window.devicePixelRatio || 1);
        const viewport = pdfPage.getViewport({ scale: scale * d });
        const canvas = document.createElement('canvas');
        canvas.width = Math.max(1, Math.floor(viewport.width));
        canvas.height = Math.max(1, Math.floor(viewport.height));
        canvas.className = 'pdf-page-canvas';
        // The links' borders are asked for while the page draws, not after.
        const annotations = pdfPage.getAnnotations({ intent: 'display' });
        annotations.catch(() => {});
        task = pdfPage.render({ canvas, viewport, ...PAGE_RENDERING });
        await task.promise;
        if (cancelled) return;
        await paintLinkBorders({ getAnnotations: () => annotations }, canvas, viewport);
        if (cancelled) return;
        box.replaceChildren(canvas);
        DocumentStore.pagePainted();
        renderedScale.current = scale;
        setHasCanvas(true);
      } catch (error) {
        if (cancelled || isCancel(error)) return;
        console.warn(`page ${page}:`, error);
      }
    }, delay);
    return () => {
      cancelled = true;
      clearTimeout(timer);
      task?.cancel();
    };
  }, [pdf, near, settled, scale, page, width, height]);

  // The text layer is built once, the first time the page comes near, and
  // outlives the canvas: a build under way is not dropped when the page
  // leaves the near zone, only when the page itself goes away.
  const textBuild = useRef<(() => void) | null>(null);
  useEffect(() => {
    const container = textLayer.current;
    if (!pdf || !settled || !container || textBuilt.current || textBuild.current) return;
    let cancelled = false;
    let layer: TextLayer | null = null;
    textBuild.current = () => {
      cancelled = true;
      layer?.cancel();
    };
    container.replaceChildren();
    (async () => {
      try {
        // Text is read by the same worker that draws: the first page's
        // picture goes first.
        await DocumentStore.whenPainted();
        if (cancelled) return;
        fetched.current = true;
        const pdfPage = await pdf.getPage(page);
        if (cancelled) return;
        layer = new TextLayer({
          textContentSource: pdfPage.streamTextContent({ includeMarkedContent: true, disableNormalization: true }),
          container,
          viewport: pdfPage.getViewport({ scale: 1 }),
        });
        await layer.render();
        if (cancelled) return;
        textBuilt.current = true;
      } catch (error) {
        if (cancelled || isCancel(error)) return;
        console.warn(`text of page ${page}:`, error);
      } finally {
        if (!cancelled) textBuild.current = null;
      }
    })();
  }, [pdf, settled, page]);

  useEffect(
    () => () => {
      textBuild.current?.();
      textBuild.current = null;
      textBuilt.current = false;
      // A page leaving the mounted range frees what PDF.js keeps for drawing
      // it again (its operator lists); it is refetched if it comes back.
      if (fetched.current) {
        fetched.current = false;
        pdf
          ?.getPage(page)
          .then((p) => p.cleanup())
          .catch(() => {});
      }
      // PDF.js measures text on shared canvases whose font caches grow with
      // every page read; it empties them when no text layer is being built.
      TextLayer.cleanup();
    },
    [pdf, page],
  );

  const style = {
    top,
    left,
    width: width * scale,
    height: height * scale,
    '--scale-factor': scale,
  } as CSSProperties;

  return (
    <div ref={element} className="pdf-page" data-page={page} style={style}>
      <div ref={holder} className="pdf-page-holder" />
      <div ref={textLayer} className="textLayer" />
      <FillPreviewLayer page={page} scale={scale} />
      <StampLayer page={page} size={{ width, height }} scale={scale} shown={near} />
      {near && !hasCanvas && (
        <div className="pdf-page-spinner">
          <Spinner />
        </div>
      )}
    </div>
  );
});
