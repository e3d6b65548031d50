import { createStore, useStore } from '@/foundation/store';
import './stamps.css';

/** The part of an assistant's proposed fill that the preview shows. Page units. */
export interface PreviewFill {
  slot?: string;
  page: number;
  x: number;
  y: number;
  width: number;
  height: number;
  text: string;
  size?: number;
  align?: string;
  label?: string;
}

/** The fills the document assistant proposes now; the assistant (a layer
 *  above the viewer) writes them here, and every page reads its own. */
export const FillPreviewStore = createStore<{ pending: readonly PreviewFill[] }>({ pending: [] });

function usePendingFills(): readonly PreviewFill[] {
  return useStore(FillPreviewStore, (s) => s.pending);
}

/** Font size of a preview in page units: the fill's own, else what fits its height. */
export function fillFontSize(fill: Pick<PreviewFill, 'size' | 'height'>): number {
  return fill.size ?? Math.min(14, 0.8 * fill.height);
}

/** Outlines the values the document assistant proposes for this page. */
export function FillPreviewLayer({ page, scale }: { page: number; scale: number }) {
  const fills = usePendingFills().filter((f) => f.page === page);
  if (fills.length === 0) return null;
  return <FillPreviews fills={fills} scale={scale} />;
}

export function FillPreviews({ fills, scale }: { fills: readonly PreviewFill[]; scale: number }) {
  return (
    <div className="fill-preview-layer">
      {fills.map((fill, i) => (
        <div
          key={fill.slot ?? `${fill.page}:${fill.x}:${fill.y}:${i}`}
          className="fill-preview"
          title={fill.label}
          style={{
            left: fill.x * scale,
            top: fill.y * scale,
            width: fill.width * scale,
            height: fill.height * scale,
            fontSize: fillFontSize(fill) * scale,
          }}
        >
          <span
            dir="auto"
            style={{ textAlign: fill.align === 'left' ? 'left' : fill.align === 'right' ? 'right' : 'center' }}
          >
            {fill.text}
          </span>
        </div>
      ))}
    </div>
  );
}
