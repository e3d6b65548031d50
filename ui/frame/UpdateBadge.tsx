import { ArrowDownToLine, PackageCheck, RefreshCw } from 'lucide-react';
import { Spinner } from '@/foundation/kit';
import { useLocalize } from '@/foundation/i18n';
import { useStore } from '@/foundation/store';
import { installUpdate, SYSTEM_PACKAGES, UpdateStore } from './UpdateStore';

/** The header's offer of an update, its download progress, or a retry. */
export function UpdateBadge() {
  const t = useLocalize();
  const update = useStore(UpdateStore, (s) => s.update);
  const phase = useStore(UpdateStore, (s) => s.phase);
  const progress = useStore(UpdateStore, (s) => s.progress);
  if (!update || phase === 'idle') return null;
  const notes = update.body.trim() ? update.body : undefined;
  const version = update.version;

  if (phase === 'downloading' || phase === 'installing') {
    const percent = progress === null ? null : Math.round(progress * 100);
    const label =
      phase === 'installing'
        ? t({ he: 'מתקין ומפעיל מחדש…', en: 'Installing and restarting…' })
        : percent === null
          ? t({ he: 'מוריד את העדכון…', en: 'Downloading the update…' })
          : t({ he: `מוריד את העדכון… ${percent}%`, en: `Downloading the update… ${percent}%` });
    return (
      <div className="q-update-pill" role="status">
        <Spinner size={14} />
        <span>{label}</span>
      </div>
    );
  }
  if (!update.installable) {
    return (
      <div className="q-update-pill q-pop-in" title={t(SYSTEM_PACKAGES)}>
        <PackageCheck size={16} aria-hidden />
        <span>{t({ he: `גרסה ${version} זמינה בחבילות המערכת`, en: `${version} is out in the system's packages` })}</span>
      </div>
    );
  }
  const failed = phase === 'failed';
  const Icon = failed ? RefreshCw : ArrowDownToLine;
  return (
    <button
      type="button"
      className={`q-update-badge q-pop-in${failed ? ' q-update-badge-failed' : ''}`}
      title={notes}
      onClick={() => void installUpdate()}
    >
      <Icon size={16} aria-hidden />
      <span>
        {failed
          ? t({ he: 'לנסות שוב לעדכן', en: 'Retry the update' })
          : t({ he: `עדכון לגרסה ${version}`, en: `Update to ${version}` })}
      </span>
    </button>
  );
}
