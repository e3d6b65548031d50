// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it } from 'vitest';
import { FillPreviews, fillFontSize } from './FillPreviewLayer';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('fillFontSize', () => {
  it.each([
    ['a low fill shrinks the text to its height', { height: 10 }, 8],
    ['a tall fill stops at 14', { height: 30 }, 14],
    ["the fill's own size wins", { height: 10, size: 11 }, 11],
  ])('%s', (_name, fill, size) => {
    expect(fillFontSize(fill)).toBeCloseTo(size, 6);
  });
});

describe('FillPreviews', () => {
  it('draws each fill at its page position times the zoom, aligned as asked', () => {
    const host = document.createElement('div');
    act(() =>
      createRoot(host).render(
        <FillPreviews
          scale={2}
          fills={[
            { slot: 'a', page: 1, x: 10, y: 20, width: 100, height: 10, text: 'Dana', align: 'left', label: 'Name [___]' },
            { slot: 'b', page: 1, x: 50, y: 60, width: 80, height: 30, text: '12', align: 'middle', size: 9 },
          ]}
        />,
      ),
    );
    const boxes = [...host.querySelectorAll<HTMLElement>('.fill-preview')];
    expect(boxes.map((b) => [b.style.left, b.style.top, b.style.width, b.style.height, b.style.fontSize])).toEqual([
      ['20px', '40px', '200px', '20px', '16px'],
      ['100px', '120px', '160px', '60px', '18px'],
    ]);
    expect(boxes[0].title).toBe('Name [___]');
    expect(boxes.map((b) => b.querySelector('span')!.style.textAlign)).toEqual(['left', 'center']);
  });
});
