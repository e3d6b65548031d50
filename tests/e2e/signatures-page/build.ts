// Builds the test-only signatures page.
import { buildTestPage } from '../testPage';

export const buildSignaturesPage = () => buildTestPage(import.meta.dirname);
