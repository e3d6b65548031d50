// Builds the test-only saving page, with the corpus documents it opens.
import { buildTestPage } from '../testPage';

export const DOCUMENTS = [
  'gen_rotate_0_90_180_270.pdf',
  'gen_boxes_offset_crop.pdf',
  'gen_crop_plus_rotate.pdf',
  'gen_tiny_100pt.pdf',
  'gen_landscape_a4.pdf',
  'qpdf_inherited-rotate.pdf',
  'gen_userunit_10.pdf',
  'he_basic_david.pdf',
];

export const buildSavingPage = () => buildTestPage(import.meta.dirname, { documents: DOCUMENTS });
