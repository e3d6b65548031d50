import { describe, expect, it, vi } from 'vitest';
import { createDropTracker, pickDroppedFile } from './dropTarget';

const f = (name: string, type = '') => ({ name, type }) as File;

function drag(types: string[], files: File[] = []) {
  return {
    dataTransfer: { types, files, dropEffect: 'none' },
    preventDefault: vi.fn(),
  } as unknown as DragEvent & { preventDefault: ReturnType<typeof vi.fn>; dataTransfer: { dropEffect: string } };
}

describe('choosing the dropped file', () => {
  it.each([
    [[f('photo.png', 'image/png'), f('contract.pdf', 'application/pdf')], 'contract.pdf'],
    [[f('notes.txt'), f('scan.PDF')], 'scan.PDF'],
    [[f('download', 'application/pdf'), f('b.pdf')], 'download'],
    [[f('photo.png', 'image/png'), f('b.jpg', 'image/jpeg')], 'photo.png'],
    [[], null],
  ])('%# picks %s', (files, expected) => {
    expect(pickDroppedFile(files)?.name ?? null).toBe(expected);
  });
});

describe('the drop tracker', () => {
  it('keeps the overlay steady across nested elements and hides it when the drag leaves', () => {
    const shown: boolean[] = [];
    const t = createDropTracker(vi.fn(), (a) => shown.push(a));
    t.enter(drag(['Files'])); // window
    t.enter(drag(['Files'])); // header
    t.leave(drag(['Files'])); // leaving the window for the header
    t.enter(drag(['Files'])); // start screen
    t.leave(drag(['Files']));
    expect(shown).not.toContain(false);
    t.leave(drag(['Files']));
    expect(shown.at(-1)).toBe(false);
    // An extra leave never drives the counter below zero.
    t.leave(drag(['Files']));
    t.enter(drag(['Files']));
    expect(shown.at(-1)).toBe(true);
  });

  it('ignores drags that carry no files', () => {
    const setActive = vi.fn();
    const open = vi.fn();
    const t = createDropTracker(open, setActive);
    const e = drag(['text/plain', 'text/html']);
    t.enter(e);
    t.over(e);
    t.drop(e);
    expect(setActive).not.toHaveBeenCalled();
    expect(open).not.toHaveBeenCalled();
    expect(e.preventDefault).not.toHaveBeenCalled();
  });

  it('offers a copy while over and opens the chosen file on drop, hiding the overlay', () => {
    const setActive = vi.fn();
    const open = vi.fn();
    const t = createDropTracker(open, setActive);
    t.enter(drag(['Files']));
    t.enter(drag(['Files']));
    const over = drag(['Files']);
    t.over(over);
    expect(over.preventDefault).toHaveBeenCalled();
    expect(over.dataTransfer.dropEffect).toBe('copy');
    const drop = drag(['Files'], [f('a.png', 'image/png'), f('b.pdf')]);
    t.drop(drop);
    expect(drop.preventDefault).toHaveBeenCalled();
    expect(setActive).toHaveBeenLastCalledWith(false);
    expect(open).toHaveBeenCalledWith(expect.objectContaining({ name: 'b.pdf' }));
    // The counter was reset: a new drag shows the overlay again after one enter.
    t.enter(drag(['Files']));
    t.leave(drag(['Files']));
    expect(setActive).toHaveBeenLastCalledWith(false);
  });
});
