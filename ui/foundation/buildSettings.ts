// The build settings this interface was built with; the shell was compiled
// with the same values (see ui/build/buildSettings.ts).
declare const __QUILLO_BUILD__: {
  version: string;
  appIdentifier: string;
  serverUrl: string;
  captureUrl: string;
  updateUrl: string;
};

const trim = (address: string) => address.replace(/\/+$/, '');

export const BUILD = {
  version: __QUILLO_BUILD__.version,
  appIdentifier: __QUILLO_BUILD__.appIdentifier,
  /** The cloud server used until the user types another one. */
  serverUrl: trim(__QUILLO_BUILD__.serverUrl),
  /** Base address of the phone-capture service. */
  captureUrl: trim(__QUILLO_BUILD__.captureUrl),
  /** Base address of the release feed. */
  updateUrl: trim(__QUILLO_BUILD__.updateUrl),
} as const;
