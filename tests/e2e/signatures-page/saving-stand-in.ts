export async function saveDocument(): Promise<void> {
  (window as unknown as { saved?: number }).saved = ((window as unknown as { saved?: number }).saved ?? 0) + 1;
}
