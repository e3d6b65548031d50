import { useEffect, useImperativeHandle, useRef, type PointerEvent as ReactPointerEvent, type Ref } from 'react';
import { textDirection, useLang } from '@/foundation/i18n';
import { toStampImage, trimToInk, type StampImage } from './rasterize';
import { drawStrokes, EXPORT_MARGIN, EXPORT_SCALE, hasInk, PAD_HEIGHT, type Stroke } from './strokes';
import './signatures.css';

export interface SignaturePadHandle {
  clear(): void;
  undo(): void;
  /** The drawing at three times its on-screen size, cropped to the ink; null without ink. */
  toImage(): StampImage | null;
}

export interface SignaturePadProps {
  color: string;
  onInk: (hasInk: boolean) => void;
  height?: number;
  ref?: Ref<SignaturePadHandle>;
}

export function SignaturePad({ color, onInk, height = PAD_HEIGHT, ref }: SignaturePadProps) {
  const lang = useLang();
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const strokes = useRef<Stroke[]>([]);
  // The pointer drawing the current stroke; a second finger or pen is ignored meanwhile.
  const drawing = useRef<number | null>(null);
  // Last measured layout size (CSS pixels, unaffected by transforms) and
  // device pixel ratio.
  const size = useRef({ w: 0, h: 0, d: 1 });
  const colorRef = useRef(color);
  colorRef.current = color;
  const onInkRef = useRef(onInk);
  onInkRef.current = onInk;

  const redraw = () => {
    const canvas = canvasRef.current;
    const ctx = canvas?.getContext('2d');
    if (!canvas || !ctx) return;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    drawStrokes(ctx, strokes.current, size.current.d, colorRef.current);
  };

  useImperativeHandle(
    ref,
    () => ({
      clear() {
        strokes.current = [];
        redraw();
        onInkRef.current(false);
      },
      undo() {
        strokes.current = strokes.current.slice(0, -1);
        redraw();
        onInkRef.current(strokes.current.length > 0);
      },
      toImage() {
        if (!hasInk(strokes.current)) return null;
        const { w, h } = size.current;
        const canvas = document.createElement('canvas');
        canvas.width = Math.round(EXPORT_SCALE * w);
        canvas.height = Math.round(EXPORT_SCALE * h);
        const ctx = canvas.getContext('2d');
        if (!ctx) return null;
        drawStrokes(ctx, strokes.current, EXPORT_SCALE, colorRef.current);
        const crop = trimToInk(canvas, EXPORT_MARGIN);
        return crop ? toStampImage(crop) : null;
      },
    }),
    [],
  );

  // A drawing always has one colour: a new colour repaints every stroke.
  useEffect(redraw, [color]);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    let density: MediaQueryList | null = null;
    // The layout size, not the on-screen box: a dialog opening with a scale
    // animation shows the pad smaller for a moment, and no resize follows
    // when the animation ends.
    let layout = { w: 0, h: 0 };
    const measure = () => {
      const d = window.devicePixelRatio || 1;
      const { w, h } = layout;
      if (w === size.current.w && h === size.current.h && d === size.current.d) return;
      size.current = { w, h, d };
      // Setting the pixel size clears the canvas; the strokes are repainted sharp.
      canvas.width = Math.round(w * d);
      canvas.height = Math.round(h * d);
      redraw();
      // A window moved to a display of another density keeps its CSS size.
      density?.removeEventListener('change', measure);
      density = window.matchMedia?.(`(resolution: ${d}dppx)`) ?? null;
      density?.addEventListener('change', measure);
    };
    const observer = new ResizeObserver(([entry]) => {
      layout = { w: entry.contentRect.width, h: entry.contentRect.height };
      measure();
    });
    observer.observe(canvas);
    return () => {
      observer.disconnect();
      density?.removeEventListener('change', measure);
    };
  }, []);

  const onPointerDown = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    // A press of the same pointer that never reported its release starts afresh.
    if (e.button !== 0 || (drawing.current !== null && drawing.current !== e.pointerId)) return;
    const canvas = e.currentTarget;
    e.preventDefault();
    try {
      canvas.setPointerCapture(e.pointerId);
    } catch {
      // A pointer that is already gone cannot be captured; drawing still works.
    }
    drawing.current = e.pointerId;
    strokes.current = [...strokes.current, [padPoint(canvas, e.nativeEvent, size.current)]];
    redraw();
  };

  const onPointerMove = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    if (drawing.current !== e.pointerId) return;
    const coalesced = e.nativeEvent.getCoalescedEvents?.() ?? [];
    const samples = coalesced.length > 0 ? coalesced : [e.nativeEvent];
    const stroke = strokes.current[strokes.current.length - 1];
    for (const sample of samples) stroke.push(padPoint(e.currentTarget, sample, size.current));
    redraw();
  };

  const onPointerUp = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    if (drawing.current !== e.pointerId) return;
    drawing.current = null;
    onInkRef.current(true);
  };

  // A cancelled gesture keeps the points it gathered, without reporting ink.
  const onPointerCancel = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    if (drawing.current === e.pointerId) drawing.current = null;
  };

  return (
    <div className="q-pad" dir={textDirection(lang)} style={{ height }}>
      <canvas
        ref={canvasRef}
        className="q-pad-canvas"
        data-signature-pad=""
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerCancel}
      />
      <div className="q-pad-line" aria-hidden="true" />
      <div className="q-pad-cross" aria-hidden="true">
        ✕
      </div>
    </div>
  );
}

/** A pointer position in the pad's layout pixels: the on-screen box is scaled
 *  back when a transform (the dialog's opening animation) shrinks it. */
function padPoint(
  canvas: HTMLCanvasElement,
  e: { clientX: number; clientY: number },
  layout: { w: number; h: number },
): { x: number; y: number } {
  const rect = canvas.getBoundingClientRect();
  const sx = rect.width > 0 && layout.w > 0 ? layout.w / rect.width : 1;
  const sy = rect.height > 0 && layout.h > 0 ? layout.h / rect.height : 1;
  return { x: (e.clientX - rect.left) * sx, y: (e.clientY - rect.top) * sy };
}
