// Desktop shell benchmarks. Prints figures; never fails on them.
//   (a) cold start to the mounted page, against a minimal WebKitGTK window,
//       with the resident memory of every process of the app at that moment;
//   (b) read_pdf / write_file of a large file through the bridge, against the
//       page's own in-memory floor (reading a Blob of the same size) and cp;
//   (c) the executable's size.
// Run inside a session bus with a display (bench/run.sh sees to both).
// Sizes and repetitions: BENCH_RUNS (default 10), BENCH_BRIDGE_MB (default 200).
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BINARY, ROOT, launch } from '../tests/desktop/driver';

const RUNS = Number(process.env.BENCH_RUNS ?? 10);
const BRIDGE_MB = Number(process.env.BENCH_BRIDGE_MB ?? 200);
const MINI = join(ROOT, 'build/bench/mini-webkit');

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const fmt = (n: number, digits = 0) => n.toFixed(digits);

function buildMini() {
  execFileSync('mkdir', ['-p', join(ROOT, 'build/bench')]);
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'webkit2gtk-4.1', 'gtk+-3.0'], { encoding: 'utf8' });
  execFileSync('sh', ['-c', `cc -O2 -o '${MINI}' '${join(ROOT, 'bench/mini-webkit.c')}' ${flags}`], { stdio: 'inherit' });
}

// Resident memory of a process and all its descendants, in MB.
function treeRss(pid: number): number {
  const children = new Map<number, number[]>();
  const rss = new Map<number, number>();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const ppid = Number(fields[1]);
      const pages = Number(fields[21]);
      rss.set(Number(entry), (pages * 4096) / 1048576);
      children.set(ppid, [...(children.get(ppid) ?? []), Number(entry)]);
    } catch {
      /* gone meanwhile */
    }
  }
  let total = 0;
  const stack = [pid];
  while (stack.length) {
    const p = stack.pop()!;
    total += rss.get(p) ?? 0;
    stack.push(...(children.get(p) ?? []));
  }
  return total;
}

// Starts `binary` with fresh folders, waits for `marker` on its output and
// returns the time from spawn and the memory of its process tree then.
async function coldStart(binary: string, marker: string): Promise<{ ms: number; rssMb: number }> {
  const home = mkdtempSync(join(tmpdir(), 'quillo-bench-'));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_STATE_HOME: join(home, 'state'),
    QUILLO_STARTUP_PROBE: '1',
  };
  const started = performance.now();
  const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'ignore'], detached: true });
  try {
    const ms = await new Promise<number>((ok, fail) => {
      const timer = setTimeout(() => fail(new Error(`${binary} did not get ready`)), 60_000);
      let out = '';
      child.stdout!.on('data', (d) => {
        out += d;
        if (out.includes(marker)) {
          clearTimeout(timer);
          ok(performance.now() - started);
        }
      });
      child.on('exit', () => fail(new Error(`${binary} ended early`)));
    });
    return { ms, rssMb: treeRss(child.pid!) };
  } finally {
    try {
      process.kill(-child.pid!, 'SIGTERM');
    } catch {
      /* gone */
    }
    await new Promise((ok) => setTimeout(ok, 500));
    try {
      process.kill(-child.pid!, 'SIGKILL');
    } catch {
      /* gone */
    }
    rmSync(home, { recursive: true, force: true });
  }
}

async function startup() {
  buildMini();
  const app: { ms: number; rssMb: number }[] = [];
  const mini: { ms: number; rssMb: number }[] = [];
  for (let i = 0; i < RUNS; i++) {
    // Alternate so that a slow spell of the machine hits both alike.
    mini.push(await coldStart(MINI, 'ready'));
    app.push(await coldStart(BINARY, 'first bridge call'));
  }
  const a = median(app.map((r) => r.ms));
  const m = median(mini.map((r) => r.ms));
  const ar = median(app.map((r) => r.rssMb));
  const mr = median(mini.map((r) => r.rssMb));
  console.log(`start-up (median of ${RUNS}): Quillo ${fmt(a)} ms to the mounted page's first call, ` +
    `minimal WebKitGTK window ${fmt(m)} ms to its first frames; ratio ${fmt(a / m, 2)}`);
  console.log(`resident memory then (all processes): Quillo ${fmt(ar)} MB, minimal ${fmt(mr)} MB; ratio ${fmt(ar / mr, 2)}`);
}

async function bridge() {
  const app = await launch();
  try {
    await app.setScriptTimeout(1_800_000);
    const path = join(app.home, 'large.pdf');
    const size = BRIDGE_MB * 1024 * 1024;
    const t = await app.run<{ write: number; read: number; blob: number; ok: boolean }>(
      `const bytes = new Uint8Array(args[1]);
       for (let i = 0; i < bytes.length; i += 4096) bytes[i] = i & 255;
       // Under --automation the save dialog accepts the suggested path.
       const chosen = await window.__QUILLO__.facility('dialog.save', { defaultPath: args[0] });
       let t = performance.now();
       await window.__QUILLO__.invoke('write_file', bytes, { headers: { 'x-path': encodeURIComponent(chosen) } });
       const write = performance.now() - t;
       t = performance.now();
       const back = await window.__QUILLO__.invoke('read_pdf', { path: args[0] });
       const read = performance.now() - t;
       const ok = back.length === bytes.length;
       // The page's floor: the same bytes out of a Blob (fetch() of a blob:
       // address is outside the content policy's connect-src).
       const blob = new Blob([bytes]);
       t = performance.now();
       await blob.arrayBuffer();
       const blobMs = performance.now() - t;
       return { write, read, blob: blobMs, ok };`,
      path,
      size,
    );
    const copy = join(app.home, 'copy.pdf');
    const c0 = performance.now();
    execFileSync('cp', [path, copy]);
    const cp = performance.now() - c0;
    const rate = (ms: number) => `${fmt(ms)} ms (${fmt(BRIDGE_MB / (ms / 1000), 1)} MB/s)`;
    console.log(`bridge, ${BRIDGE_MB} MB${t.ok ? '' : ' (size mismatch!)'}: write_file ${rate(t.write)}, read_pdf ${rate(t.read)}`);
    console.log(`  in-page Blob read ${rate(t.blob)}; cp ${rate(cp)}`);
    console.log(`  ratios to the in-page floor: write ${fmt(t.write / t.blob, 2)}, read ${fmt(t.read / t.blob, 2)}`);
  } finally {
    await app.close();
  }
}

function size() {
  const bytes = statSync(BINARY).size;
  console.log(`executable: ${fmt(bytes / 1048576, 1)} MB (target 15 MB; ratio ${fmt(bytes / (15 * 1048576), 2)})`);
}

async function main() {
  if (!existsSync(BINARY)) {
    console.log(`no executable at ${BINARY}: run make build first`);
    return;
  }
  for (const [name, step] of [['size', size], ['start-up', startup], ['bridge', bridge]] as const) {
    try {
      await step();
    } catch (e) {
      console.log(`${name}: could not measure: ${(e as Error).message}`);
    }
  }
}

await main();
