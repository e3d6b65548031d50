import { useLocalize, type LocalizedText } from '../i18n';
import './kit.css';

export function MenuSection({ label }: { label: LocalizedText }) {
  const t = useLocalize();
  return (
    <div className="q-menu-section" role="presentation">
      {t(label)}
    </div>
  );
}
