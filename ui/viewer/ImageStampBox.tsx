import { X } from 'lucide-react';
import { DocumentStore } from '@/document/DocumentStore';
import type { PageSize, Stamp } from '@/document/types';
import { useLocalize } from '@/foundation/i18n';
import { useStore } from '@/foundation/store';
import { moveRect, resizeRect, type Corner } from './placement';
import { StampMenu } from './StampMenu';
import { stampName } from './stampName';
import { useStampDrag } from './useStampDrag';

const CORNERS: Corner[] = ['nw', 'ne', 'sw', 'se'];

const REMOVE = { he: 'הסרה', en: 'Remove' };
const REMOVE_TIP = { he: 'הסרה (Delete)', en: 'Remove (Delete)' };

/** A placed picture: select, move, resize from its corners with its ratio locked, remove. */
export function ImageStampBox({ stamp, scale, pageSize }: { stamp: Stamp; scale: number; pageSize: PageSize }) {
  const l = useLocalize();
  const selected = useStore(DocumentStore, (s) => s.selectedId === stamp.id);
  const { press, handlers } = useStampDrag<Corner>(stamp, scale, (start, corner, dx, dy) => {
    if (!corner) return moveRect(start, dx, dy, pageSize);
    const ratio = stamp.ratio > 0 ? stamp.ratio : start.width / start.height;
    return resizeRect(start, corner, dx, dy, ratio, pageSize);
  });

  return (
    <div
      data-stamp=""
      data-stamp-id={stamp.id}
      data-selected={selected ? '' : undefined}
      className="image-stamp"
      // Reachable by Tab: focusing selects it, and the window's arrow keys
      // and Delete then act on it.
      role="group"
      aria-label={l(stampName(stamp.kind, stamp.page))}
      tabIndex={0}
      onFocus={(e) => {
        if (e.target === e.currentTarget) DocumentStore.select(stamp.id);
      }}
      style={{
        left: stamp.x * scale,
        top: stamp.y * scale,
        width: stamp.width * scale,
        height: stamp.height * scale,
      }}
      onPointerDown={(e) => press(e, null)}
      {...handlers}
    >
      <img src={stamp.image} alt="" draggable={false} />
      {selected &&
        CORNERS.map((corner) => (
          <div key={corner} className="stamp-handle" data-corner={corner} onPointerDown={(e) => press(e, corner)} />
        ))}
      {selected && <StampMenu stampId={stamp.id} className="stamp-menu--image" />}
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
