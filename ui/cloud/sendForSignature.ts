// Sending a document for others to sign continues on the service's web site,
// at the server address in use (the one the user chose, or the build's).
// Uploading the open document first comes with the cloud documents.
import { showToast } from '@/foundation/kit';
import { platform } from '@/foundation/platform';
import { DocumentStore } from '@/document/DocumentStore';
import { ServerStore } from './ServerStore';

/** Opens the service's site, where the user uploads the file and sends it. */
export async function sendForSignature(): Promise<void> {
  if (!DocumentStore.get().file) return;
  try {
    await platform.openUrl(ServerStore.get().server);
  } catch (error) {
    console.warn('open url:', error);
  }
  showToast('info', { he: 'ממשיכים ב-Quillo', en: 'Continue in Quillo' }, {
    body: { he: 'העלו שם את הקובץ ושלחו אותו לחתימה', en: 'Upload the file there and send it for signature' },
  });
}
