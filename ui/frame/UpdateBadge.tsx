/** The header's place for an offered update; self-updating is not part of
 *  this build, so there is never anything to offer. */
export function UpdateBadge() {
  return null;
}
