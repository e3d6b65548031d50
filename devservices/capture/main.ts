// `npm run capture`: the phone-capture service for development, on 127.0.0.1.
// Build the interface with QUILLO_CAPTURE_URL set to the address printed here.
import { resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { startCaptureService } from './server';

const { values } = parseArgs({
  options: {
    host: { type: 'string', default: process.env.CAPTURE_HOST ?? '127.0.0.1' },
    port: { type: 'string', default: process.env.CAPTURE_PORT ?? '8788' },
    data: { type: 'string', default: process.env.CAPTURE_DATA ?? resolve(import.meta.dirname, 'data') },
    'public-url': { type: 'string', default: process.env.CAPTURE_PUBLIC_URL },
    life: { type: 'string', default: process.env.CAPTURE_LIFE_SECONDS ?? '600' },
  },
});

const port = Number(values.port);
const life = Number(values.life);
if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error(`capture: bad port ${values.port}`);
if (!(life > 0)) throw new Error(`capture: bad session life ${values.life}`);

const service = await startCaptureService({
  dataDir: values.data!,
  host: values.host,
  port,
  publicUrl: values['public-url'],
  lifeSeconds: life,
});
console.log(`capture service on ${service.url} (data in ${values.data})`);
for (const signal of ['SIGINT', 'SIGTERM'] as const) {
  process.once(signal, () => void service.close().then(() => process.exit(0)));
}
