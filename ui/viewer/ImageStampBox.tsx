import { useRef, type PointerEvent as ReactPointerEvent } from 'react';
import { X } from 'lucide-react';
import { DocumentStore } from '@/document/DocumentStore';
import type { PageSize, Stamp } from '@/document/types';
import { useLocalize } from '@/foundation/i18n';
import { useStore } from '@/foundation/store';
import { moveRect, resizeRect, type Corner, type Rect } from './placement';
import { ViewStore } from './ViewStore';

const CORNERS: Corner[] = ['nw', 'ne', 'sw', 'se'];

const REMOVE = { he: 'הסרה', en: 'Remove' };
const REMOVE_TIP = { he: 'הסרה (Delete)', en: 'Remove (Delete)' };

interface Drag {
  clientX: number;
  clientY: number;
  start: Rect;
  corner: Corner | null;
}

/** A placed picture: select, move, resize from its corners with its ratio locked, remove. */
export function ImageStampBox({ stamp, scale, pageSize }: { stamp: Stamp; scale: number; pageSize: PageSize }) {
  const l = useLocalize();
  const selected = useStore(DocumentStore, (s) => s.selectedId === stamp.id);
  const drag = useRef<Drag | null>(null);

  const press = (e: ReactPointerEvent<HTMLElement>, corner: Corner | null) => {
    if (e.button !== 0 || ViewStore.get().placing) return;
    e.stopPropagation();
    e.preventDefault();
    DocumentStore.select(stamp.id);
    e.currentTarget.setPointerCapture(e.pointerId);
    const { x, y, width, height } = stamp;
    drag.current = { clientX: e.clientX, clientY: e.clientY, start: { x, y, width, height }, corner };
  };

  const onPointerMove = (e: ReactPointerEvent) => {
    const d = drag.current;
    if (!d) return;
    // Always measured from the press, so handling one move twice changes nothing.
    const dx = (e.clientX - d.clientX) / scale;
    const dy = (e.clientY - d.clientY) / scale;
    if (!d.corner) {
      DocumentStore.updateStamp(stamp.id, moveRect(d.start, dx, dy, pageSize));
      return;
    }
    const ratio = stamp.ratio > 0 ? stamp.ratio : d.start.width / d.start.height;
    DocumentStore.updateStamp(stamp.id, resizeRect(d.start, d.corner, dx, dy, ratio, pageSize));
  };

  const end = () => {
    drag.current = null;
  };

  return (
    <div
      data-stamp=""
      data-stamp-id={stamp.id}
      data-selected={selected ? '' : undefined}
      className="image-stamp"
      style={{
        left: stamp.x * scale,
        top: stamp.y * scale,
        width: stamp.width * scale,
        height: stamp.height * scale,
      }}
      onPointerDown={(e) => press(e, null)}
      onPointerMove={onPointerMove}
      onPointerUp={end}
      onPointerCancel={end}
      onLostPointerCapture={end}
    >
      <img src={stamp.image} alt="" draggable={false} />
      {selected &&
        CORNERS.map((corner) => (
          <div key={corner} className="stamp-handle" data-corner={corner} onPointerDown={(e) => press(e, corner)} />
        ))}
      {selected && (
        <button
          type="button"
          className="stamp-remove"
          aria-label={l(REMOVE)}
          title={l(REMOVE_TIP)}
          onPointerDown={(e) => e.stopPropagation()}
          onClick={(e) => {
            e.stopPropagation();
            DocumentStore.removeStamp(stamp.id);
          }}
        >
          <X size={14} strokeWidth={2.5} aria-hidden />
        </button>
      )}
    </div>
  );
}
