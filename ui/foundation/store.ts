import { useCallback, useRef, useSyncExternalStore } from 'react';

// The one store mechanism of the interface: a current state, an update that
// merges fields, and listeners that run only when a field really changed.
export interface Store<T extends object> {
  get(): T;
  set(patch: Partial<T> | ((state: T) => Partial<T>)): void;
  subscribe(listener: (state: T, previous: T) => void): () => void;
}

export function createStore<T extends object>(initial: T): Store<T> {
  let state = initial;
  const listeners = new Set<(state: T, previous: T) => void>();
  return {
    get: () => state,
    set(patch) {
      const fields = typeof patch === 'function' ? patch(state) : patch;
      let changed = false;
      for (const key in fields) {
        if (!Object.is(fields[key], state[key])) {
          changed = true;
          break;
        }
      }
      if (!changed) return;
      const previous = state;
      state = { ...state, ...fields };
      for (const listener of [...listeners]) listener(state, previous);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export function shallowEqual(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || !a || !b) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  return ka.every((k) => Object.is((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]));
}

/** Reads a slice of a store; the component redraws only when the slice changes
 *  (compared with `Object.is`, or `shallowEqual` when asked). */
export function useStore<T extends object, U>(
  store: Store<T>,
  selector: (state: T) => U,
  equal: (a: U, b: U) => boolean = Object.is,
): U {
  const cache = useRef<{ value: U } | null>(null);
  const getSnapshot = useCallback(() => {
    const next = selector(store.get());
    if (cache.current && equal(cache.current.value, next)) return cache.current.value;
    cache.current = { value: next };
    return next;
    // The selector is usually an inline arrow; reading it fresh each call is intended.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [store, selector, equal]);
  return useSyncExternalStore(store.subscribe, getSnapshot, getSnapshot);
}
