// npm run update-feed -- --executable build/update-test/next/quillo --version 0.1.16 [--port 8790] [--keys DIR]
// Signs a release of the given executable with a key pair (made in DIR when
// missing there) and serves it on 127.0.0.1 until stopped; prints the build
// settings that make an app built against it trust this feed.
import { existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { buildRelease, loadKeyPair, makeKeyPair, startFeed, type KeyPair } from './feed';

const { values } = parseArgs({
  options: {
    executable: { type: 'string' },
    version: { type: 'string' },
    port: { type: 'string', default: '0' },
    keys: { type: 'string' },
    notes: { type: 'string' },
  },
});
if (!values.executable || !values.version) {
  console.error('usage: npm run update-feed -- --executable PATH --version X.Y.Z [--port N] [--keys DIR] [--notes TEXT]');
  process.exit(2);
}

const work = mkdtempSync(join(tmpdir(), 'quillo-feed-'));
const keyDir = values.keys ? resolve(values.keys) : work;
const key: KeyPair = existsSync(join(keyDir, 'release.key')) ? loadKeyPair(keyDir) : makeKeyPair(keyDir);
const release = buildRelease({ executable: resolve(values.executable), version: values.version, dir: work, key });
const feed = await startFeed(Number(values.port));
feed.offer(release, values.notes ? { notes: values.notes } : {});

console.log(`release feed: ${feed.url}/linux-x86_64/latest.json offers ${release.version}`);
console.log('an app that trusts it is built with:');
console.log(`  QUILLO_UPDATE_URL=${feed.url} QUILLO_UPDATE_PUBKEY=${key.setting} \\`);
console.log('    cmake -S shell -B build/update-test/demo -G Ninja -DQUILLO_OUTPUT_DIR=$PWD/build/update-test/demo');
const stop = () => void feed.close().then(() => process.exit(0));
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
