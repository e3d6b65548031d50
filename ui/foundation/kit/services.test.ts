import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BusyStore, runBusy } from './BusyStore';
import { askConfirm, ConfirmStore } from './ConfirmHost';
import { showToast, ToastStore } from './ToastHost';

const L = (en: string) => ({ he: en, en });
const titles = () => ToastStore.get().items.map((t) => t.title.en);

describe('showToast', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    ToastStore.set({ items: [] });
  });
  afterEach(() => vi.useRealTimers());

  it('keeps at most four, oldest first; a fifth pushes the oldest out at once', () => {
    for (const n of [1, 2, 3, 4]) showToast('info', L(`t${n}`));
    expect(titles()).toEqual(['t1', 't2', 't3', 't4']);
    const id = showToast('success', L('t5'));
    expect(titles()).toEqual(['t2', 't3', 't4', 't5']);
    expect(id).toMatch(/^t_[0-9a-f]{12}$/);
  });

  it('lives 7 s for errors, 4.5 s otherwise, or the given time', () => {
    showToast('error', L('error'));
    showToast('success', L('success'));
    showToast('info', L('info'), { ms: 10_000 });
    vi.advanceTimersByTime(4499);
    expect(titles()).toEqual(['error', 'success', 'info']);
    vi.advanceTimersByTime(1);
    expect(titles()).toEqual(['error', 'info']);
    vi.advanceTimersByTime(2500);
    expect(titles()).toEqual(['info']);
    vi.advanceTimersByTime(3000);
    expect(titles()).toEqual([]);
  });

  it('a pushed-out toast whose timer fires later removes nothing else', () => {
    for (const n of [1, 2, 3, 4, 5]) showToast('info', L(`t${n}`), { ms: 1000 * n });
    vi.advanceTimersByTime(1000);
    expect(titles()).toEqual(['t2', 't3', 't4', 't5']);
  });
});

describe('askConfirm', () => {
  it('answers a pending question false when a second one is asked, and clears on answer', async () => {
    const first = askConfirm(L('first'));
    const second = askConfirm(L('second'), { danger: true, confirm: L('Delete') });
    expect(await first).toBe(false);
    expect(ConfirmStore.get().q?.title.en).toBe('second');
    expect(ConfirmStore.get().q?.danger).toBe(true);
    ConfirmStore.answer(true);
    expect(await second).toBe(true);
    expect(ConfirmStore.get().q).toBeNull();
  });
});

describe('runBusy', () => {
  it('runs one task at a time, drops a second request, and clears after failure', async () => {
    let finish!: (v: string) => void;
    const first = runBusy(L('Saving…'), () => new Promise<string>((r) => (finish = r)));
    expect(BusyStore.get().busy?.en).toBe('Saving…');

    const dropped = vi.fn(async () => 'never');
    expect(await runBusy(L('Exporting…'), dropped)).toBeUndefined();
    expect(dropped).not.toHaveBeenCalled();

    finish('saved');
    expect(await first).toBe('saved');
    expect(BusyStore.get().busy).toBeNull();

    await expect(runBusy(L('Uploading…'), async () => Promise.reject(new Error('offline')))).rejects.toThrow('offline');
    expect(BusyStore.get().busy).toBeNull();
  });
});
