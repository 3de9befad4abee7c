// Conversion times of the page's module (in a worker of Debian's chromium, as the page runs
// it) against the native program, on generated 16 MiB and 64 MiB images, plain and
// compressed. Each site given on the command line (default: KESTREL_SITE) is one column;
// times are medians of 5 runs in milliseconds, the module's compiled once per site.
//
//   node web/test/bench.mjs [LABEL=SITE ...]      (make web-bench)
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { generated, kestrel, launch, open, serve, site } from './lib.mjs';

const RUNS = 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const sites = process.argv.slice(2).map((a) => {
  const k = a.indexOf('=');
  return k > 0 ? { label: a.slice(0, k), root: resolve(a.slice(k + 1)) } : { label: a, root: resolve(a) };
});
if (sites.length === 0) sites.push({ label: 'page', root: site });

const images = [];
for (const mib of [16, 64]) {
  for (const compressed of [false, true]) {
    images.push({ label: `${mib} MiB ${compressed ? 'compressed' : 'plain'}`, bytes: generated(mib, compressed) });
  }
}

// The native program from a folder of its own, output to /dev/null through a link.
function nativetime(bytes) {
  const dir = mkdtempSync(join(tmpdir(), 'kestrel-bench-'));
  writeFileSync(join(dir, 'big.td0'), bytes);
  symlinkSync('/dev/null', join(dir, 'null.QVR'));
  const times = [];
  for (let k = 0; k < RUNS; ++k) {
    const t = performance.now();
    const r = spawnSync(kestrel, ['big.td0', '/Q', 'O=null.QVR'], { cwd: dir });
    times.push(performance.now() - t);
    if (r.status !== 0) throw new Error('native run ended with status ' + r.status);
  }
  rmSync(dir, { recursive: true, force: true });
  return median(times);
}

// The module's time in one worker: from handing over the image to its result.
async function pagetimes(browser, root) {
  const extra = Object.fromEntries(images.map((image, i) => [`/bench${i}.td0`, image.bytes]));
  const server = await serve(root, extra);
  const page = await open(browser, server.url);
  await page.waitForFunction(() => document.body.dataset.state === 'ready', null, { timeout: 30000 });
  await page.evaluate(async () => {
    const module = await WebAssembly.compileStreaming(fetch('kestrel.wasm'));
    window.bench = new Worker('worker.js');
    await new Promise((ok, fail) => {
      window.bench.onmessage = (e) => (e.data.type === 'ready' ? ok() : fail(new Error(e.data.message)));
      window.bench.postMessage({ type: 'init', module });
    });
  });
  const out = [];
  for (let i = 0; i < images.length; ++i) {
    const times = await page.evaluate(
      async ({ path, runs }) => {
        const data = new Uint8Array(await (await fetch(path)).arrayBuffer());
        const times = [];
        for (let k = 0; k < runs; ++k) {
          const image = data.slice().buffer;
          const t = performance.now();
          const r = await new Promise((ok) => {
            window.bench.onmessage = (e) => e.data.type === 'result' && ok(e.data);
            window.bench.postMessage({ type: 'convert', id: k + 1, name: 'big.td0', words: ['/Q'], image, reports: false }, [image]);
          });
          times.push(performance.now() - t);
          if (r.status !== 0) throw new Error('page run ended with status ' + r.status);
        }
        return times;
      },
      { path: `/bench${i}.td0`, runs: RUNS }
    );
    out.push(median(times));
  }
  await page.close();
  server.close();
  return out;
}

const browser = await launch();
const columns = [];
for (const s of sites) columns.push(await pagetimes(browser, s.root));
await browser.close();

const row = (cells) => console.log(cells.map((c, k) => (k === 0 ? c.padEnd(20) : c.padStart(18))).join(''));
row(['image', 'native ms', ...sites.flatMap((s) => [s.label + ' ms', 'x native'])]);
images.forEach((image, i) => {
  const n = nativetime(image.bytes);
  row([
    image.label,
    n.toFixed(0),
    ...columns.flatMap((c) => [c[i].toFixed(0), (c[i] / n).toFixed(2)]),
  ]);
});
