import { describe, expect, it } from 'vitest';
import type { Stamp } from '@/document/types';
import { AssistantStore, isBlocked, previewFills, type AssistantEntry } from './AssistantStore';
import { canSignInCloud, groupByAsset, roundPlacement } from './cloudSign';
import { assetKind } from './CloudSigning';
import { sortByUpdated } from './DocumentsList';
import { statusBadge } from './documents';
import type { CloudDocument, Fill } from './records';

const stamp = (id: string, assetId: string | undefined, x = 10): Stamp => ({
  id,
  page: 1,
  kind: assetId ? 'signature' : 'textbox',
  x,
  y: 20,
  width: 100,
  height: 25,
  image: '',
  ratio: 4,
  assetId,
});

describe('cloud signing requests', () => {
  it('groups by asset in the order of each first stamp, placing order within a group', () => {
    const groups = groupByAsset([stamp('1', 'A', 1), stamp('2', 'A', 2), stamp('3', 'B', 3), stamp('4', 'A', 4), stamp('5', undefined)]);
    expect(groups.map((g) => [g.assetId, g.placements.map((p) => p.x)])).toEqual([
      ['A', [1, 2, 4]],
      ['B', [3]],
    ]);
  });

  it.each([
    [12.346, 12.35],
    [100, 100],
    [0.125, 0.13],
    [7.004, 7],
  ])('sends %d as %d', (value, sent) => {
    expect(roundPlacement(value)).toBe(sent);
  });

  it.each([
    ['nothing placed', [], false],
    ['only organization signatures', [stamp('1', 'A')], true],
    ['a text box beside one', [stamp('1', 'A'), stamp('2', undefined)], false],
    ["this computer's signature beside one", [stamp('1', 'A'), { ...stamp('2', undefined), kind: 'signature' }], false],
    ['only a text box', [stamp('2', undefined)], false],
  ])('can sign with %s: %s', (_name, stamps, expected) => {
    expect(canSignInCloud(stamps as Stamp[])).toBe(expected);
  });

  it.each([
    ['company_stamp', 'stamp'],
    ['seal', 'stamp'],
    ['initials', 'initials'],
    ['personal_signature', 'signature'],
    ['something_else', 'signature'],
  ])('places an asset of type %s as a %s', (type, kind) => {
    expect(assetKind(type)).toBe(kind);
  });
});

describe('documents list', () => {
  it('sorts newest first and badges each status group', () => {
    const doc = (id: string, updated_at: string, status: string) => ({ id, updated_at, status, title: id, revision: 'r' }) as CloudDocument;
    const sorted = sortByUpdated([doc('a', '2026-01-01T00:00:00Z', 'draft'), doc('b', '2026-03-01T00:00:00Z', 'sent'), doc('c', '2026-02-01T00:00:00Z', 'completed')]);
    expect(sorted.map((d) => d.id)).toEqual(['b', 'c', 'a']);
    expect(sorted.map((d) => statusBadge(d.status).label.en)).toEqual(['Awaiting signature', 'Signed', 'In progress']);
    expect(statusBadge('expired').background).toBe('--color-rose-50');
  });
});

describe('AssistantStore', () => {
  const fill = (text: string): Fill => ({ page: 1, x: 0, y: 0, width: 10, height: 10, label: 'Name [___]', text });
  const done = (id: string, fills: Fill[]): AssistantEntry => ({
    id,
    question: 'q',
    state: 'done',
    res: { fills, missing: [] },
    fills,
  });

  it('starts a new conversation only for another document, and updates only finished entries', () => {
    AssistantStore.start('d1');
    AssistantStore.add(done('ai_1', [fill('a')]));
    AssistantStore.add({ id: 'ai_2', question: 'q', state: 'pending' });
    AssistantStore.start('d1');
    expect(AssistantStore.get().entries).toHaveLength(2);

    AssistantStore.update('ai_1', () => ({ applying: true }));
    AssistantStore.update('ai_2', () => ({ applying: true }));
    expect(AssistantStore.get().entries.map((e) => !!e.applying)).toEqual([true, false]);
    expect(isBlocked(AssistantStore.get().entries, false)).toBe(true);

    AssistantStore.replace('ai_2', { id: 'ai_2', question: 'q', state: 'error', code: '' });
    expect(AssistantStore.get().entries[1].state).toBe('error');

    AssistantStore.start('d2');
    expect(AssistantStore.get()).toMatchObject({ documentId: 'd2', entries: [] });
  });

  it('previews the newest proposals, and none while the document is locked', () => {
    const entries = [done('a', [fill('old')]), done('b', [fill('new')]), done('c', [])];
    expect(previewFills(entries, true).map((f) => f.text)).toEqual(['new']);
    expect(previewFills(entries, false)).toEqual([]);
  });
});
