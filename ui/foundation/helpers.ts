// Shared helpers used throughout the interface.

/** `prefix` + 12 lowercase hexadecimal digits. */
export function newId(prefix: string): string {
  return prefix + crypto.randomUUID().replace(/-/g, '').slice(0, 12);
}

/** The smaller of high and the larger of low and value (high wins when low > high). */
export function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}
