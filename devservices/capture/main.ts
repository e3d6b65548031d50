// `npm run capture`: the phone-capture service for development, on 127.0.0.1.
// Build the interface with QUILLO_CAPTURE_URL set to the address printed here.
// --lan: for a phone on the same network, listen on every interface and put
// this machine's network address into the codes (the desktop keeps 127.0.0.1).
import { networkInterfaces } from 'node:os';
import { resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { networkAddress } from './networkAddress';
import { startCaptureService } from './server';

const { values } = parseArgs({
  options: {
    host: { type: 'string', default: process.env.CAPTURE_HOST ?? '127.0.0.1' },
    port: { type: 'string', default: process.env.CAPTURE_PORT ?? '8788' },
    data: { type: 'string', default: process.env.CAPTURE_DATA ?? resolve(import.meta.dirname, 'data') },
    'public-url': { type: 'string', default: process.env.CAPTURE_PUBLIC_URL },
    life: { type: 'string', default: process.env.CAPTURE_LIFE_SECONDS ?? '600' },
    lan: { type: 'boolean', default: false },
  },
});

const port = Number(values.port);
const life = Number(values.life);
if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error(`capture: bad port ${values.port}`);
if (!(life > 0)) throw new Error(`capture: bad session life ${values.life}`);
let host = values.host;
let publicUrl = values['public-url'];
if (values.lan) {
  const address = networkAddress(networkInterfaces());
  if (!address) throw new Error('capture: this machine has no network address for a phone to reach');
  if (port === 0) throw new Error('capture: --lan needs a fixed --port, as the codes carry it');
  host = '0.0.0.0';
  publicUrl ??= `http://${address}:${port}`;
}

const service = await startCaptureService({
  dataDir: values.data!,
  host,
  port,
  publicUrl,
  lifeSeconds: life,
});
console.log(`capture service on ${service.url} (data in ${values.data})`);
if (publicUrl) console.log(`phones open codes at ${publicUrl}`);
for (const signal of ['SIGINT', 'SIGTERM'] as const) {
  process.once(signal, () => void service.close().then(() => process.exit(0)));
}
