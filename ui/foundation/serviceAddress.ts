// A copy built without a packager's addresses keeps the reserved names of
// build-settings.json (names under ".example" are never registered). Such a
// copy has no service to reach, and saying so beats blaming the connection.

/** True when the address names a reserved placeholder host: anything under
 *  ".example" or ".invalid", or example.com, example.net, example.org. */
export function isPlaceholderAddress(address: string): boolean {
  let host: string;
  try {
    host = new URL(address).hostname.toLowerCase().replace(/\.$/, '');
  } catch {
    return false;
  }
  return /(^|\.)(example|invalid)$/.test(host) || /(^|\.)example\.(com|net|org)$/.test(host);
}
