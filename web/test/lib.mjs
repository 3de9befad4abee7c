// What the page's tests share: a static server for the built page, Debian's chromium
// through playwright-core, native runs of the program in fresh folders, the test images,
// and the reading of the page's results.
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, extname, join, normalize, resolve, sep } from 'node:path';
import { chromium } from 'playwright-core';

export const site = process.env.KESTREL_SITE && resolve(process.env.KESTREL_SITE);
export const build = process.env.KESTREL_BUILD && resolve(process.env.KESTREL_BUILD);
if (!site || !build) throw new Error('set KESTREL_SITE and KESTREL_BUILD (make web-test does)');
export const kestrel = join(build, 'kestrel');

// ---------------------------------------------------------------------------------------
// The server: the site's files on 127.0.0.1, .wasm as application/wasm
// ---------------------------------------------------------------------------------------
const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.wasm': 'application/wasm',
  '.td0': 'application/octet-stream',
};

// EXTRA maps further paths ("/x.td0") to their bytes.
export async function serve(root = site, extra = {}) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (extra[path]) {
      res.writeHead(200, { 'content-type': 'application/octet-stream' });
      res.end(extra[path]);
      return;
    }
    const file = normalize(join(root, path.endsWith('/') ? path + 'index.html' : path));
    if (!file.startsWith(root + sep) || !existsSync(file)) {
      res.writeHead(404).end('not found');
      return;
    }
    res.writeHead(200, { 'content-type': types[extname(file)] || 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

// ---------------------------------------------------------------------------------------
// The browser
// ---------------------------------------------------------------------------------------
function chromiumpath() {
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      if (dir && existsSync(join(dir, name))) return join(dir, name);
    }
  }
  throw new Error('chromium is not on PATH (apt-get install chromium)');
}

export function launch() {
  const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
  return chromium.launch({ executablePath: chromiumpath(), headless: true, args });
}

// A page with every console error and page error collected in page.errors.
export async function open(browser, url, viewport = { width: 1100, height: 900 }) {
  const page = await browser.newPage({ viewport });
  page.errors = [];
  page.on('console', (m) => {
    if (m.type() === 'error') page.errors.push('console: ' + m.text());
  });
  page.on('pageerror', (e) => page.errors.push('page: ' + e.message));
  await page.goto(url);
  return page;
}

export async function ready(page) {
  await page.waitForFunction(() => document.body.dataset.state === 'ready', null, {
    timeout: 30000,
  });
}

// Waits for the pick to end, then reads every result: its attributes, the console text as
// shown, and the bytes behind each download link.
export async function results(page, timeout = 60000) {
  await page.waitForFunction(() => document.body.dataset.state === 'done', null, { timeout });
  const raw = await page.evaluate(async () => {
    const b64 = async (a) => {
      if (!a) return null;
      const bytes = new Uint8Array(await (await fetch(a.href)).arrayBuffer());
      let s = '';
      for (let k = 0; k < bytes.length; k += 8192) {
        s += String.fromCharCode.apply(null, bytes.subarray(k, k + 8192));
      }
      return btoa(s);
    };
    const out = [];
    for (const el of document.querySelectorAll('.result')) {
      const qvr = el.querySelector('a.qvr[download]');
      const report = el.querySelector('a.report');
      const map = el.querySelector('a.map');
      const inline = el.querySelector('.map svg');
      out.push({
        name: el.dataset.name,
        exit: el.dataset.exit,
        output: el.dataset.output,
        console: el.querySelector('pre.console')?.textContent ?? null,
        qvr: await b64(qvr),
        qvrLabel: qvr ? qvr.textContent : null,
        qvrDownload: qvr ? qvr.download : null,
        report: await b64(report),
        map: await b64(map),
        inlineMap: inline ? new XMLSerializer().serializeToString(inline) : null,
        mapButton: el.querySelector('.map button') !== null,
      });
    }
    return out;
  });
  return raw.map((r) => ({
    ...r,
    qvr: r.qvr === null ? null : Buffer.from(r.qvr, 'base64'),
    report: r.report === null ? null : Buffer.from(r.report, 'base64'),
    map: r.map === null ? null : Buffer.from(r.map, 'base64'),
  }));
}

// The page's text of console bytes: each byte as the character of the same code.
export const latin1 = (buf) => buf.toString('latin1');

// ---------------------------------------------------------------------------------------
// The native program
// ---------------------------------------------------------------------------------------
// What the native help says it has: the long options the comparisons can ask for.
export function nativelongoptions() {
  const r = spawnSync(kestrel, ['--help'], { encoding: 'latin1' });
  return {
    report: r.status === 0 && r.stdout.includes('--report'),
    map: r.status === 0 && r.stdout.includes('--map'),
  };
}

// Runs "kestrel NAME WORDS..." in a fresh folder holding only the image as NAME (with
// --report, --map and --extract written outside that folder when asked). Returns the console bytes,
// the status and every file the run left beside the image.
export function native(image, name, words, { report = false, map = false, extract = false } = {}) {
  const top = mkdtempSync(join(tmpdir(), 'kestrel-native-'));
  const dir = join(top, 'run');
  spawnSync('mkdir', [dir]);
  writeFileSync(join(dir, name), image);
  const args = [name, ...words];
  if (report) args.push(`--report=${join(top, 'report.json')}`);
  if (map) args.push(`--map=${join(top, 'map.svg')}`);
  if (extract) args.push(`--extract=${join(top, 'files')}`);
  const r = spawnSync(kestrel, args, { cwd: dir, maxBuffer: 1 << 28 });
  const files = new Map();
  for (const f of readdirSync(dir)) if (f !== basename(name)) files.set(f, readFileSync(join(dir, f)));
  const extra = (f) => (existsSync(join(top, f)) ? readFileSync(join(top, f)) : null);
  const out = {
    console: r.stdout,
    status: r.status,
    files,
    report: report ? extra('report.json') : undefined,
    map: map ? extra('map.svg') : undefined,
    extracted: extract && existsSync(join(top, 'files')) ? readtree(join(top, 'files')) : null,
  };
  rmSync(top, { recursive: true, force: true });
  return out;
}

// ---------------------------------------------------------------------------------------
// Test images
// ---------------------------------------------------------------------------------------
// CRC-16 of the image's records: polynomial 0xA097, most significant bit first, start 0.
export function crc16(bytes) {
  let crc = 0;
  for (const b of bytes) {
    crc ^= b << 8;
    for (let k = 0; k < 8; ++k) crc = crc & 0x8000 ? ((crc << 1) ^ 0xa097) & 0xffff : (crc << 1) & 0xffff;
  }
  return crc;
}

function mkimage() {
  for (const p of ['tools/mkimage', 'tools/gen/mkimage']) {
    if (existsSync(join(build, p))) return join(build, p);
  }
  throw new Error('mkimage is not in ' + build + ' (make build makes it)');
}

// An image of MIB MiB of sector data from the project's generator, plain or compressed.
export function generated(mib, compressed) {
  const dir = mkdtempSync(join(tmpdir(), 'kestrel-image-'));
  const file = join(dir, 'image.td0');
  const args = [String(mib), file, ...(compressed ? ['--compressed'] : [])];
  const r = spawnSync(mkimage(), args);
  if (r.status !== 0) throw new Error('mkimage ' + args.join(' ') + ' failed: ' + r.stderr);
  const bytes = readFileSync(file);
  rmSync(dir, { recursive: true, force: true });
  return bytes;
}

export const sample = () => readFileSync(join(site, 'sample.td0'));

// A plain image (no comment of its own) with a comment block inserted after its header:
// the date bytes DATE and the text bytes TEXT, both CRCs mended.
export function withcomment(plain, date, text) {
  const header = Buffer.from(plain.subarray(0, 12));
  if (header[7] & 0x80) throw new Error('the image has a comment already');
  header[7] |= 0x80;
  const hc = crc16(header.subarray(0, 10));
  header[10] = hc & 0xff;
  header[11] = hc >> 8;
  const block = Buffer.alloc(10 + text.length);
  block.writeUInt16LE(text.length, 2);
  Buffer.from(date).copy(block, 4);
  Buffer.from(text).copy(block, 10);
  block.writeUInt16LE(crc16(block.subarray(2)), 0);
  return Buffer.concat([header, block, plain.subarray(12)]);
}

// The mixed set of the option tests: valid plain and compressed images, a truncated one,
// one with a bad signature (its header CRC mended) and one whose header CRC fails.
export function mixedset() {
  const plain = generated(1, false);
  const packed = generated(1, true);
  const badsig = Buffer.from(plain);
  badsig.write('XY', 0, 'latin1');
  const c = crc16(badsig.subarray(0, 10));
  badsig[10] = c & 0xff;
  badsig[11] = c >> 8;
  const badcrc = Buffer.from(plain);
  badcrc[10] ^= 0x01;
  // Bytes 0x80 to 0x9F, which windows-1252 would change, other bytes above 0x7F, control
  // bytes and line breaks (zero bytes).
  const text = [0x43, 0x61, 0x66, 0xe9, 0x20, 0x80, 0x8a, 0x9f, 0xa0, 0xff, 0x01, 0x07, 0x09, 0x00, 0x4c, 0x0a, 0x32];
  return [
    { name: 'plain.td0', bytes: plain },
    { name: 'comment.td0', bytes: withcomment(plain, [126, 11, 24, 23, 59, 5], text) },
    { name: 'sample.td0', bytes: sample() },
    { name: 'packed.td0', bytes: packed },
    { name: 'cut.td0', bytes: packed.subarray(0, Math.floor(packed.length * 0.6)) },
    { name: 'badsig.td0', bytes: badsig },
    { name: 'badcrc.td0', bytes: badcrc },
  ];
}

// The name a failed run's output is downloaded as: "cut.QVR" gives "cut.partial.QVR".
export function partialname(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) + '.partial' + name.slice(dot) : name + '.partial';
}

// Unpacks ZIP with Debian's unzip into a fresh folder; returns its files by name.
export function unzipped(zip) {
  const dir = mkdtempSync(join(tmpdir(), 'kestrel-unzip-'));
  writeFileSync(join(dir, 'all.zip'), zip);
  const r = spawnSync('unzip', ['-q', 'all.zip', '-d', 'out'], { cwd: dir, encoding: 'utf8' });
  if (r.error || r.status !== 0) throw new Error('unzip failed: ' + (r.error?.message ?? r.stderr));
  const test = spawnSync('unzip', ['-tq', 'all.zip'], { cwd: dir, encoding: 'utf8' });
  if (test.status !== 0) throw new Error('unzip -t: ' + test.stdout + test.stderr);
  const files = readtree(join(dir, 'out'));
  rmSync(dir, { recursive: true, force: true });
  return files;
}

// Every file under DIR by its path from there ("a/b.txt"), in sorted order; folders are
// walked, not listed.
export function readtree(dir, prefix = '') {
  const files = new Map();
  for (const e of readdirSync(join(dir, prefix), { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
    const path = prefix ? prefix + '/' + e.name : e.name;
    if (e.isDirectory()) for (const [k, v] of readtree(dir, path)) files.set(k, v);
    else files.set(path, readFileSync(join(dir, path)));
  }
  return files;
}

// The folders tofiles made, removed when the tests end.
const picked = [];
process.on('exit', () => {
  for (const dir of picked) rmSync(dir, { recursive: true, force: true });
});

// Writes images into a fresh folder under their names; returns the paths in order.
export function tofiles(images) {
  const dir = mkdtempSync(join(tmpdir(), 'kestrel-pick-'));
  picked.push(dir);
  return images.map(({ name, bytes }) => {
    const p = join(dir, name);
    writeFileSync(p, bytes);
    return p;
  });
}

export { basename };
