// Builds the test-only cloud page, with a local document beside it.
import { buildTestPage } from '../testPage';

export const LOCAL_DOCUMENT = 'he_basic_david.pdf';

export const buildCloudPage = () => buildTestPage(import.meta.dirname, { documents: [LOCAL_DOCUMENT] });
