import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { DocumentStore } from '@/document/DocumentStore';
import { TEXTBOX_DEFAULTS, type ArmedItem, type PageSize, type Stamp } from '@/document/types';
import { useLocalize, type LocalizedText } from '@/foundation/i18n';
import { shallowEqual, useStore } from '@/foundation/store';
import { ImageStampBox } from './ImageStampBox';
import { fieldAt, placementInField, placementRect, type Rect } from './placement';
import { useSignatureFields } from './signatureFields';
import { TextBoxStamp } from './TextBoxStamp';
import { ViewStore } from './ViewStore';
import './stamps.css';

const SIGN_HERE: LocalizedText = { he: 'חתמו כאן', en: 'Sign here' };

/** The stamps of one page, and the click that places the armed item. While a
 *  picture is armed on a page in view, the page's empty signature fields are
 *  outlined, and a click in one fits the picture into it. */
export function StampLayer({
  page,
  size,
  scale,
  shown = true,
}: {
  page: number;
  size: PageSize;
  scale: number;
  /** Whether the page is in or near the view. */
  shown?: boolean;
}) {
  const stamps = useStore(DocumentStore, (s) => s.stamps.filter((st) => st.page === page), shallowEqual);
  const placing = useStore(ViewStore, (s) => s.placing);
  const [pointer, setPointer] = useState<{ x: number; y: number } | null>(null);
  const layer = useRef<HTMLDivElement>(null);
  const localize = useLocalize();
  const picture = !!placing && placing.kind !== 'textbox';
  const fields = useSignatureFields(page, picture && shown);

  const rectFor = (item: ArmedItem, point: { x: number; y: number }): Rect => {
    const field = item.kind !== 'textbox' ? fieldAt(fields, point) : null;
    return field ? placementInField(item.ratio, field) : placementRect(item, point, size);
  };

  // A position left over from an earlier placing must not show a preview
  // before the pointer moves again.
  useEffect(() => {
    if (!placing) setPointer(null);
  }, [placing]);

  const toPage = (e: ReactPointerEvent) => {
    const box = layer.current!.getBoundingClientRect();
    return { x: (e.clientX - box.left) / scale, y: (e.clientY - box.top) / scale };
  };

  const onPointerDown = (e: ReactPointerEvent) => {
    const item = ViewStore.get().placing;
    if (!item || e.button !== 0) return;
    e.preventDefault();
    // The press is the placing itself: window-level handlers must not read it
    // as a press outside the new stamp.
    e.stopPropagation();
    DocumentStore.addStamp(newStampFor(item, page, rectFor(item, toPage(e))));
    ViewStore.arm(null);
    setPointer(null);
  };

  const preview = placing && pointer ? rectFor(placing, pointer) : null;
  const target = picture && pointer ? fieldAt(fields, pointer) : null;

  return (
    <div
      ref={layer}
      className="stamp-layer"
      data-placing={placing ? '' : undefined}
      onPointerMove={placing ? (e) => setPointer(toPage(e)) : undefined}
      onPointerLeave={() => setPointer(null)}
      onPointerDown={placing ? onPointerDown : undefined}
    >
      {stamps.map((stamp) =>
        stamp.kind === 'textbox' ? (
          <TextBoxStamp key={stamp.id} stamp={stamp} scale={scale} pageSize={size} />
        ) : (
          <ImageStampBox key={stamp.id} stamp={stamp} scale={scale} pageSize={size} />
        ),
      )}
      {picture &&
        fields.map((field, i) => (
          <div
            key={i}
            className="sign-here"
            data-sign-here=""
            data-target={field === target ? '' : undefined}
            style={{
              left: field.x * scale,
              top: field.y * scale,
              width: field.width * scale,
              height: field.height * scale,
              fontSize: Math.max(8, Math.min(13, field.height * scale * 0.4)),
            }}
          >
            <span>{localize(SIGN_HERE)}</span>
          </div>
        ))}
      {placing && preview && <PlacingPreview item={placing} rect={preview} scale={scale} />}
    </div>
  );
}

export function newStampFor(item: ArmedItem, page: number, rect: Rect): Omit<Stamp, 'id'> {
  if (item.kind === 'textbox') {
    return {
      page,
      kind: 'textbox',
      image: '',
      ratio: 0,
      ...rect,
      text: item.text ?? '',
      fontSize: TEXTBOX_DEFAULTS.fontSize,
      dir: item.dir ?? TEXTBOX_DEFAULTS.dir,
      autoDir: !item.text,
      color: TEXTBOX_DEFAULTS.color,
    };
  }
  const stamp: Omit<Stamp, 'id'> = { page, kind: item.kind, image: item.image, ratio: item.ratio, ...rect };
  if (item.assetId !== undefined) stamp.assetId = item.assetId;
  return stamp;
}

function PlacingPreview({ item, rect, scale }: { item: ArmedItem; rect: Rect; scale: number }) {
  const style = {
    left: rect.x * scale,
    top: rect.y * scale,
    width: rect.width * scale,
    height: rect.height * scale,
  };
  if (item.kind === 'textbox') return <div className="stamp-preview stamp-preview--text" style={style} />;
  return <img className="stamp-preview stamp-preview--image" src={item.image} alt="" draggable={false} style={style} />;
}
