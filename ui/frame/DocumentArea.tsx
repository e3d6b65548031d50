import { CircleAlert, FolderOpen } from 'lucide-react';
import { Button, Spinner } from '@/foundation/kit';
import { useLocalize, type LocalizedText } from '@/foundation/i18n';
import { useStore } from '@/foundation/store';
import { DocumentStore } from '@/document/DocumentStore';
import { openFromDialog } from '@/document/opening';
import { PhoneCapture } from '@/signatures/PhoneCaptureTab';
import { SigningPanel } from '@/signatures/SigningPanel';
import { AssistantPanel } from '@/cloud/AssistantPanel';
import { AuthStore } from '@/cloud/AuthStore';
import { useCloudSigning } from '@/cloud/CloudSigning';
import { DocumentViewer } from '@/viewer/DocumentViewer';
import { ThumbnailStrip } from '@/viewer/Thumbnails';
import { ViewStore } from '@/viewer/ViewStore';

const OPEN_ANOTHER: LocalizedText = { he: 'פתיחת קובץ אחר', en: 'Open another file' };

/** Thumbnails, the page column (or its stand-ins) and the side panels. */
export function DocumentArea() {
  const status = useStore(DocumentStore, (s) => s.status);
  const sidebar = useStore(ViewStore, (s) => s.sidebar);
  const signing = useStore(ViewStore, (s) => s.signing);
  const ai = useStore(ViewStore, (s) => s.ai);
  const cloud = useCloudSigning();
  const userName = useStore(AuthStore, (s) => s.me?.user.name);
  const ready = status === 'ready';
  return (
    <div className="q-doc-area">
      {ready && sidebar && (
        <div className="q-thumbs-column">
          <ThumbnailStrip />
        </div>
      )}
      <main className="q-doc-main">
        {ready ? <DocumentViewer /> : status === 'error' ? <ErrorPanel /> : <Waiting />}
      </main>
      {ready && signing && <SigningPanel phoneCapture={PhoneCapture} cloud={cloud} defaultName={userName} />}
      {ready && ai && <AssistantPanel />}
    </div>
  );
}

function Waiting() {
  return (
    <div className="q-doc-placeholder" aria-busy="true">
      <Spinner size={28} />
    </div>
  );
}

function ErrorPanel() {
  const t = useLocalize();
  const error = useStore(DocumentStore, (s) => s.error);
  return (
    <div className="q-doc-placeholder">
      <div className="q-error-panel" role="alert">
        <CircleAlert size={36} className="q-error-icon" aria-hidden />
        {error && <p className="q-error-text">{t(error)}</p>}
        <Button variant="primary" icon={FolderOpen} label={OPEN_ANOTHER} onClick={() => void openFromDialog()} />
      </div>
    </div>
  );
}
