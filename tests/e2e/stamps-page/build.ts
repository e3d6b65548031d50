// Builds the test-only stamps page, with the interface's static files (the
// sample document among them) and a few corpus documents beside it.
import { buildTestPage } from '../testPage';

export const DOCUMENTS = ['gen_rotate_0_90_180_270.pdf', 'gen_mixed_sizes.pdf'];

export const buildStampsPage = () => buildTestPage(import.meta.dirname, { documents: DOCUMENTS, publicFiles: true });
