// The build settings the shell is compiled with, read from the same files
// (package.json's version, build-settings.json) and overridden by the same
// QUILLO_<NAME> environment variables, so both halves of one build agree.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

export interface BuildSettings {
  version: string;
  appIdentifier: string;
  serverUrl: string;
  captureUrl: string;
  updateUrl: string;
  updatePubkey: string;
  logLevel: string;
}

const ROOT = resolve(import.meta.dirname, '../..');

const ENV_NAMES: Record<keyof BuildSettings, string> = {
  version: 'QUILLO_VERSION',
  appIdentifier: 'QUILLO_APP_IDENTIFIER',
  serverUrl: 'QUILLO_SERVER_URL',
  captureUrl: 'QUILLO_CAPTURE_URL',
  updateUrl: 'QUILLO_UPDATE_URL',
  updatePubkey: 'QUILLO_UPDATE_PUBKEY',
  logLevel: 'QUILLO_LOG_LEVEL',
};

export function readBuildSettings(env: NodeJS.ProcessEnv = process.env): BuildSettings {
  const file = JSON.parse(readFileSync(resolve(ROOT, 'build-settings.json'), 'utf8')) as Omit<BuildSettings, 'version'>;
  const pkg = JSON.parse(readFileSync(resolve(ROOT, 'package.json'), 'utf8')) as { version: string };
  const settings: BuildSettings = { version: pkg.version, ...file };
  for (const key of Object.keys(ENV_NAMES) as (keyof BuildSettings)[]) {
    const value = env[ENV_NAMES[key]];
    if (value !== undefined && value !== '') settings[key] = value;
  }
  return settings;
}

/** Vite `define` entries that hand the settings to the interface's code. */
export function buildSettingsDefine(env: NodeJS.ProcessEnv = process.env): Record<string, string> {
  return { __QUILLO_BUILD__: JSON.stringify(readBuildSettings(env)) };
}
