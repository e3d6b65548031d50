import { useRef, type PointerEvent as ReactPointerEvent } from 'react';
import { DocumentStore } from '@/document/DocumentStore';
import type { Stamp } from '@/document/types';
import type { Rect } from './placement';
import { ViewStore } from './ViewStore';

interface Drag<H> {
  clientX: number;
  clientY: number;
  start: Rect;
  handle: H | null;
}

/** Moving and resizing a stamp with the pointer, for every kind of stamp. A
 *  primary press on the stamp (`handle` null) or on one of its handles selects
 *  it and captures the pointer, unless an item is armed for placing; every move
 *  asks `change` for the stamp's new place from where it was at the press, in
 *  page units, so handling one move twice changes nothing. Release, cancel or
 *  a lost capture end the drag, which is one step to undo. */
export function useStampDrag<H>(
  stamp: Stamp,
  scale: number,
  change: (start: Rect, handle: H | null, dx: number, dy: number) => Partial<Rect>,
) {
  const drag = useRef<Drag<H> | null>(null);

  const press = (e: ReactPointerEvent<HTMLElement>, handle: H | null) => {
    if (e.button !== 0 || ViewStore.get().placing) return;
    e.stopPropagation();
    e.preventDefault();
    DocumentStore.select(stamp.id);
    e.currentTarget.setPointerCapture(e.pointerId);
    const { x, y, width, height } = stamp;
    drag.current = { clientX: e.clientX, clientY: e.clientY, start: { x, y, width, height }, handle };
  };

  const onPointerMove = (e: ReactPointerEvent) => {
    const d = drag.current;
    if (!d) return;
    const dx = (e.clientX - d.clientX) / scale;
    const dy = (e.clientY - d.clientY) / scale;
    DocumentStore.updateStamp(stamp.id, change(d.start, d.handle, dx, dy), 'move');
  };

  // One drag is one step to undo.
  const end = () => {
    if (!drag.current) return;
    drag.current = null;
    DocumentStore.endEdit();
  };

  return {
    press,
    /** For the stamp's outer element, which receives the captured pointer's events. */
    handlers: { onPointerMove, onPointerUp: end, onPointerCancel: end, onLostPointerCapture: end },
  };
}
