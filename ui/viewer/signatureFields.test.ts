import { describe, expect, it } from 'vitest';
import { unsignedFieldRects, type AnnotationData } from './signatureFields';

// Viewports at scale 1 of a 595 × 842 page, upright and turned by 90°.
const upright = { convertToViewportPoint: (x: number, y: number) => [x, 842 - y] };
const turned = { convertToViewportPoint: (x: number, y: number) => [y, x] };

const sig = (id: string, rect: number[], flags = 4): AnnotationData => ({
  id,
  subtype: 'Widget',
  fieldType: 'Sig',
  rect,
  annotationFlags: flags,
});

describe('unsignedFieldRects', () => {
  it.each([
    ['an empty signature field', [sig('1R', [300, 100, 500, 160])], upright, [{ x: 300, y: 682, width: 200, height: 60 }]],
    ['a signed one is no target', [sig('2R', [300, 100, 500, 160])], upright, []],
    ['hidden and not-viewed fields are no targets', [sig('3R', [0, 0, 9, 9], 2), sig('4R', [0, 0, 9, 9], 32)], upright, []],
    ['text fields and other annotations are no targets', [{ ...sig('5R', [0, 0, 9, 9]), fieldType: 'Tx' }, { id: '6R', subtype: 'Link', rect: [0, 0, 9, 9] }], upright, []],
    ['a field without area is dropped', [sig('7R', [10, 10, 10, 50])], upright, []],
    ['on a turned page the field turns with it', [sig('1R', [300, 100, 500, 160])], turned, [{ x: 100, y: 300, width: 60, height: 200 }]],
  ])('%s', (_name, annotations, viewport, expected) => {
    expect(unsignedFieldRects(annotations as AnnotationData[], new Set(['2R']), viewport)).toEqual(expected);
  });
});
