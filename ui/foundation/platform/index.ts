import { createDesktopPlatform } from './desktop';
import type { Platform } from './types';
import { createWebPlatform } from './web';

export * from './types';

// Chosen once at load by the shell's mark; never changes afterwards.
const bridge = typeof window !== 'undefined' ? window.__QUILLO__ : undefined;

export const platform: Platform = bridge ? createDesktopPlatform(bridge) : createWebPlatform();
export const platformKind: Platform['kind'] = platform.kind;
