import { useEffect } from 'react';
import { installDirectionGesture } from '@/foundation/directionGesture';
import { ConfirmHost, ToastHost } from '@/foundation/kit';
import { platform } from '@/foundation/platform';
import { useStore } from '@/foundation/store';
import { DocumentStore } from '@/document/DocumentStore';
import { openDropped, openFromDialog, subscribeOpenFiles, syncWindowTitle } from '@/document/opening';
import { saveAndFinishSigning } from '@/signatures/saveSigned';
import { AuthStore } from '@/cloud/AuthStore';
import { SignInPromptDialog } from '@/cloud/SignInPromptDialog';
import { installAppMenu } from './appMenu';
import { closeDocumentAndPanels, resetViewOnOpening } from './documentActions';
import { DocumentArea } from './DocumentArea';
import { DropOverlay } from './DropOverlay';
import { installDropTarget } from './dropTarget';
import { Header } from './Header';
import { PasswordDialog } from './PasswordDialog';
import { installShortcuts } from './shortcuts';
import { StartScreen } from './StartScreen';
import { checkForUpdates, startUpdates } from './UpdateStore';
import './frame.css';

/** The application root: header over the start screen or the document, and
 *  the window-wide layers above them. */
export function Root() {
  const idle = useStore(DocumentStore, (s) => s.status === 'idle');

  // Once per mount; each returns its own removal.
  useEffect(() => syncWindowTitle(), []);
  useEffect(() => subscribeOpenFiles(), []);
  useEffect(() => {
    void AuthStore.restore();
    const stopUpdates = startUpdates();
    installAppMenu(() => void checkForUpdates(true));
    return stopUpdates;
  }, []);
  useEffect(() => resetViewOnOpening(), []);
  useEffect(
    () => installShortcuts({ openFromDialog, saveDocument: saveAndFinishSigning, closeDocument: closeDocumentAndPanels }),
    [],
  );
  useEffect(() => installDropTarget(openDropped), []);
  useEffect(() => installDirectionGesture(), []);

  return (
    <div className="q-app">
      <Header />
      {idle ? <StartScreen /> : <DocumentArea />}
      <PasswordDialog />
      {platform.cloud && <SignInPromptDialog />}
      <ConfirmHost />
      <ToastHost />
      <DropOverlay />
    </div>
  );
}
