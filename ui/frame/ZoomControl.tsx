import { ChevronDown, ZoomIn, ZoomOut } from 'lucide-react';
import { IconButton, MenuItem, Popover } from '@/foundation/kit';
import type { LocalizedText } from '@/foundation/i18n';
import { useStore } from '@/foundation/store';
import { ViewStore } from '@/viewer/ViewStore';
import { withShortcut } from './hints';

const ZOOM_OUT = withShortcut({ he: 'הקטנה', en: 'Zoom out' }, '\u2212');
const ZOOM_IN = withShortcut({ he: 'הגדלה', en: 'Zoom in' }, '+');
const FIT_WIDTH: LocalizedText = { he: 'התאמה לרוחב', en: 'Fit width' };
const FIT_PAGE: LocalizedText = { he: 'עמוד שלם', en: 'Fit page' };
const PRESETS = [0.5, 0.75, 1, 1.25, 1.5, 2, 3];

const percent = (f: number) => `${Math.round(f * 100)}%`;
const same = (text: string): LocalizedText => ({ he: text, en: text });

/** Zoom out, the factor in effect with its drop-down, zoom in. */
export function ZoomControl() {
  const scale = useStore(ViewStore, (s) => s.scale);
  const mode = useStore(ViewStore, (s) => s.mode);
  return (
    <div className="q-zoom" dir="ltr">
      <IconButton size="sm" icon={ZoomOut} label={ZOOM_OUT} onClick={() => ViewStore.zoomOut()} />
      <Popover
        className="q-zoom-popover"
        width={176}
        trigger={({ open, toggle }) => (
          <button
            type="button"
            className={`q-zoom-value${open ? ' q-active' : ''}`}
            aria-haspopup="menu"
            aria-expanded={open}
            onClick={toggle}
          >
            <span>{percent(scale)}</span>
            <ChevronDown size={14} aria-hidden />
          </button>
        )}
        content={() => (
          <div role="menu">
            <MenuItem label={FIT_WIDTH} active={mode === 'fit-width'} onPress={() => ViewStore.setMode('fit-width')} />
            <MenuItem label={FIT_PAGE} active={mode === 'fit-page'} onPress={() => ViewStore.setMode('fit-page')} />
            <div className="q-menu-divider" role="separator" />
            {PRESETS.map((f) => (
              <MenuItem
                key={f}
                label={same(percent(f))}
                active={mode === 'custom' && Math.abs(scale - f) <= 0.001}
                onPress={() => ViewStore.setZoom(f)}
              />
            ))}
          </div>
        )}
      />
      <IconButton size="sm" icon={ZoomIn} label={ZOOM_IN} onClick={() => ViewStore.zoomIn()} />
    </div>
  );
}
