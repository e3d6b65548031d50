// Builds the test-only kit page.
import { buildTestPage } from '../testPage';

export const buildKitPage = () => buildTestPage(import.meta.dirname, { publicFiles: true });
