// Undo and redo as a list of whole states: every committed change keeps the
// state before it. A gesture that changes a thing many times (a drag, typing,
// a run of arrow presses) names its series, and later changes of the same
// series replace the state it left instead of adding steps; sealing ends the
// series, so the next change starts a step of its own.
import type { Stamp } from './types';

export interface History<T> {
  /** Earlier states, oldest first. */
  past: T[];
  present: T;
  /** States undone, next to redo first. */
  future: T[];
  /** The series the present state belongs to while it may still grow. */
  series: string | null;
}

/** Steps kept; the oldest are forgotten beyond this. */
export const HISTORY_LIMIT = 100;

export function startHistory<T>(present: T): History<T> {
  return { past: [], present, future: [], series: null };
}

/**
 * The history after a change to `next`. A change equal to the present adds
 * nothing. A change in the series of the present replaces it; when that brings
 * the state back to where the series began (a box placed and emptied again, a
 * drag back to its start) the step disappears.
 */
export function record<T>(h: History<T>, next: T, same: (a: T, b: T) => boolean, series?: string): History<T> {
  if (same(h.present, next)) return h;
  if (series !== undefined && series === h.series) {
    const before = h.past[h.past.length - 1];
    if (before !== undefined && same(before, next)) {
      return { past: h.past.slice(0, -1), present: next, future: [], series: null };
    }
    return { past: h.past, present: next, future: [], series };
  }
  const past = [...h.past, h.present];
  if (past.length > HISTORY_LIMIT) past.splice(0, past.length - HISTORY_LIMIT);
  return { past, present: next, future: [], series: series ?? null };
}

/** Replaces the present without a step of its own: a change that follows
 *  from another (a box's height fitting its text) or a new starting point. */
export function amend<T>(h: History<T>, present: T): History<T> {
  return { ...h, present };
}

/** Ends the present's series: the next change is a step of its own. */
export function seal<T>(h: History<T>): History<T> {
  return h.series === null ? h : { ...h, series: null };
}

export function undo<T>(h: History<T>): History<T> {
  if (h.past.length === 0) return h;
  return {
    past: h.past.slice(0, -1),
    present: h.past[h.past.length - 1],
    future: [h.present, ...h.future],
    series: null,
  };
}

export function redo<T>(h: History<T>): History<T> {
  if (h.future.length === 0) return h;
  return { past: [...h.past, h.present], present: h.future[0], future: h.future.slice(1), series: null };
}

/** Same place, size and content. */
export function sameStamp(a: Stamp, b: Stamp): boolean {
  if (a === b) return true;
  const keys = new Set([...Object.keys(a), ...Object.keys(b)] as (keyof Stamp)[]);
  for (const key of keys) if (a[key] !== b[key]) return false;
  return true;
}

export function sameStamps(a: readonly Stamp[], b: readonly Stamp[]): boolean {
  return a === b || (a.length === b.length && a.every((s, i) => sameStamp(s, b[i])));
}
