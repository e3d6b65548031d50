// The cloud client is not part of this build yet: every cloud surface of the
// frame takes its cloud-off form, and "send for others to sign" continues on
// the service's web site.
import { showToast } from '@/foundation/kit';
import { platform } from '@/foundation/platform';
import { BUILD } from '@/foundation/buildSettings';
import { DocumentStore } from '@/document/DocumentStore';

/** The cloud service's address, a build setting. */
export const DEFAULT_SERVER: string = BUILD.serverUrl;

/** Opens the service's site, where the user uploads the file and sends it. */
export async function sendForSignature(): Promise<void> {
  if (!DocumentStore.get().file) return;
  try {
    await platform.openUrl(DEFAULT_SERVER);
  } catch (error) {
    console.warn('open url:', error);
  }
  showToast('info', { he: 'ממשיכים ב-Quillo', en: 'Continue in Quillo' }, {
    body: { he: 'העלו שם את הקובץ ושלחו אותו לחתימה', en: 'Upload the file there and send it for signature' },
  });
}
