// The reference cloud service from the command line.
//   npm run cloud                      start on 127.0.0.1 (port 8787, or --port N; 0 picks one)
//   npm run cloud -- code              the second-factor user's current code
//   npm run cloud -- expire <email>    end that user's sessions
//   npm run cloud -- assistant <code|off>       make the assistant fail with a code
//   npm run cloud -- fill-refusal <reason|off>  refuse fills (permission, locked, conflict…)
// Options: --data <folder> (default devservices/cloud/data), --host, --port.
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { currentCode, DEMO, expireSessions, isSeeded, seedDemo, setAssistantError, setFillRefusal } from './admin';
import { openStore } from './database';
import { ASSISTANT_ERRORS, startCloud } from './service';

const { values, positionals } = parseArgs({
  allowPositionals: true,
  options: {
    data: { type: 'string', default: fileURLToPath(new URL('./data', import.meta.url)) },
    host: { type: 'string', default: '127.0.0.1' },
    port: { type: 'string', default: '8787' },
  },
});
const [command = 'start', arg] = positionals;
const off = (v: string | undefined) => (!v || v === 'off' ? null : v);

async function main() {
  if (command === 'start') {
    const service = await startCloud({
      dataDir: values.data!,
      host: values.host,
      port: Number(values.port),
      log: (line) => console.log(line),
    });
    if (!isSeeded(service.store)) await seedDemo(service.store);
    console.log(`Quillo cloud (reference) at ${service.url}   data: ${values.data}`);
    console.log(`  ${DEMO.users.dana.email} / ${DEMO.password}   (two organizations)`);
    console.log(`  ${DEMO.users.omer.email} / ${DEMO.password}   (second factor: npm run cloud -- code)`);
    console.log('In the app: Sign in → Change server → ' + service.url);
    const stop = () => void service.close().then(() => process.exit(0));
    process.on('SIGINT', stop);
    process.on('SIGTERM', stop);
    return;
  }
  const store = openStore(values.data!);
  try {
    switch (command) {
      case 'code':
        console.log(currentCode(store, arg ?? DEMO.users.omer.email));
        break;
      case 'expire':
        console.log(`${expireSessions(store, arg ?? '')} session(s) ended`);
        break;
      case 'assistant':
        if (off(arg) && !ASSISTANT_ERRORS[arg!]) throw new Error(`one of: ${Object.keys(ASSISTANT_ERRORS).join(', ')}, off`);
        setAssistantError(store, off(arg));
        break;
      case 'fill-refusal':
        setFillRefusal(store, off(arg));
        break;
      default:
        throw new Error(`unknown command ${command}`);
    }
  } finally {
    store.close();
  }
}

main().catch((e) => {
  console.error(e instanceof Error ? e.message : e);
  process.exit(1);
});
