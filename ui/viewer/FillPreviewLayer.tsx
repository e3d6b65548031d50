// Placeholder until the stamp overlay lands: the page view mounts it already.
export function FillPreviewLayer(_props: { page: number; scale: number }) {
  return null;
}
