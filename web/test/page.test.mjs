// The page in a real browser: every result equals the native program's run of the same
// image, name and options (console bytes, status, the QVR file; the JSON report and the
// SVG map too once the native program writes them), for picks, drops and the sample.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import {
  basename,
  generated,
  kestrel,
  latin1,
  launch,
  mixedset,
  native,
  nativelongoptions,
  open,
  partialname,
  ready,
  results,
  sample,
  serve,
  site,
  tofiles,
  unzipped,
} from './lib.mjs';
import { hasmtools, mtoolsdisk, wrap } from './fatdisk.mjs';

const long = nativelongoptions();
let server;
let browser;

before(async () => {
  server = await serve();
  browser = await launch();
});
after(async () => {
  await browser?.close();
  server?.close();
});

// A fresh page, ready to convert, that counts its pick endings in window.dones.
async function fresh() {
  const page = await open(browser, server.url);
  await ready(page);
  await page.evaluate(() => {
    window.dones = 0;
    new MutationObserver(() => {
      if (document.body.dataset.state === 'done') window.dones++;
    }).observe(document.body, { attributes: true, attributeFilter: ['data-state'] });
  });
  return page;
}

// Runs ACTION (a pick, a drop, a click) and returns the results once that pick has ended.
async function after1(page, action, timeout) {
  const seen = await page.evaluate(() => window.dones);
  await action();
  await page.waitForFunction((n) => window.dones > n, seen, { timeout: timeout ?? 60000 });
  return results(page, timeout);
}

function noerrors(page) {
  assert.deepEqual(page.errors, [], 'console and page errors');
}

// The page's result for IMAGE, picked as NAME with the option WORDS, equals the native run.
function samerun(r, image, name, words) {
  const what = `${name} with "${words.join(' ')}"`;
  const n = native(image, name, words, long);
  assert.equal(r.name, name, what);
  assert.equal(r.console, latin1(n.console), `${what}: console`);
  assert.equal(r.exit, String(n.status), `${what}: status`);
  const left = [...n.files.keys()];
  assert.ok(left.length <= 1, `${what}: native left ${left.join(', ')}`);
  if (left.length === 0) {
    assert.equal(r.output, '', `${what}: data-output`);
    assert.equal(r.qvr, null, `${what}: no QVR link`);
  } else {
    assert.equal(r.output, left[0], `${what}: data-output`);
    assert.ok(r.qvr, `${what}: a QVR link`);
    assert.ok(r.qvr.equals(n.files.get(left[0])), `${what}: QVR bytes`);
    const named = n.status === 0 ? basename(left[0]) : partialname(basename(left[0]));
    assert.equal(r.qvrDownload, named, `${what}: download name`);
    assert.equal(/partial/.test(r.qvrLabel), n.status !== 0, `${what}: "partial" label`);
  }
  if (r.report) {
    // One JSON object and a line end, agreeing with the run beside it.
    const text = r.report.toString('utf8');
    assert.ok(text.endsWith('}\n') && !text.slice(0, -1).includes('\n'), `${what}: one line`);
    const report = JSON.parse(text);
    assert.equal(report.status, n.status, `${what}: the report's status`);
    assert.equal(report.output, r.output === '' ? null : r.output, `${what}: the report's output`);
  }
  if (long.report) {
    if (n.report === null) assert.equal(r.report, null, `${what}: no report`);
    else assert.equal(r.report?.toString('utf8'), n.report.toString('utf8'), `${what}: report`);
  }
  if (long.map) {
    if (n.map === null) assert.equal(r.map, null, `${what}: no map`);
    else assert.equal(r.map?.toString('utf8'), n.map.toString('utf8'), `${what}: map`);
  }
  if (r.map) {
    // Small maps are drawn in the page whole; a larger one waits for a click.
    if (r.map.length <= 1 << 20) {
      assert.ok(r.inlineMap?.startsWith('<svg'), `${what}: the map inline`);
      assert.equal(sectors(r.inlineMap), sectors(r.map.toString('utf8')), `${what}: inline map`);
    } else {
      assert.equal(r.inlineMap, null, `${what}: a large map is not drawn at once`);
      assert.ok(r.mapButton, `${what}: a button draws the large map`);
    }
  }
}

// The number of sector records a map draws.
const sectors = (svg) => (svg.match(/ data-sector="/g) || []).length;

// The sample's report and map against the native program's --report and --map files
// (every other test compares them too, where the native program has the option). Until
// the native program has an option, its test is skipped and says so.
for (const [what, option] of [
  ['report', '--report'],
  ['map', '--map'],
]) {
  test(
    `the sample's ${what} equals the native program's ${option}=FILE`,
    { skip: long[what] ? false : `native kestrel has no ${option} yet` },
    async () => {
      const page = await fresh();
      const [r] = await after1(page, () => page.click('#sample'));
      const n = native(sample(), 'sample.td0', [], { [what]: true });
      assert.ok(n[what] && n[what].length > 0, `native ${option} wrote a file`);
      assert.ok(r[what], `the page links a ${what}`);
      assert.equal(r[what].toString('utf8'), n[what].toString('utf8'));
      noerrors(page);
      await page.close();
    }
  );
}

test('the sample, picked and through the sample button, equals a native run', async () => {
  const page = await fresh();
  const [picked] = await after1(page, () => page.setInputFiles('#file', join(site, 'sample.td0')));
  samerun(picked, sample(), 'sample.td0', []);
  const [button] = await after1(page, () => page.click('#sample'));
  samerun(button, sample(), 'sample.td0', []);
  assert.equal(await page.locator('.result').count(), 1, 'a new pick replaces the results');
  await page.screenshot({ path: join(dirname(site), 'screenshot.png'), fullPage: true });
  noerrors(page);
  await page.close();
});

test('every option string over a mixed set equals native runs, and again when picked twice', async () => {
  const images = mixedset();
  const paths = tofiles(images);
  const page = await fresh();
  for (const options of ['', '/Q', '/RF F=C', '/RL M=9 W=D', '/D62,3', '/L /F']) {
    await page.fill('#options', options);
    const words = options.split(/\s+/).filter(Boolean);
    const first = await after1(page, () => page.setInputFiles('#file', paths));
    assert.deepEqual(first.map((r) => r.name), images.map((i) => i.name), 'pick order');
    first.forEach((r, k) => samerun(r, images[k].bytes, images[k].name, words));
    const again = await after1(page, () => page.setInputFiles('#file', paths));
    assert.deepEqual(again, first, `"${options}" picked again`);
  }
  noerrors(page);
  await page.close();
});

test('the output control makes raw sector images equal to native --format=img runs', async () => {
  const images = mixedset();
  const paths = tofiles(images);
  const page = await fresh();
  await page.selectOption('#format', 'img');
  for (const options of ['', '/RF F=C']) {
    await page.fill('#options', options);
    const words = options.split(/\s+/).filter(Boolean);
    const got = await after1(page, () => page.setInputFiles('#file', paths));
    got.forEach((r, k) => samerun(r, images[k].bytes, images[k].name, [...words, '--format=img']));
    const made = got.filter((r) => r.qvr);
    assert.ok(made.length > 0, 'some image gives a raw image');
    for (const r of made) assert.match(r.qvrLabel, /raw image/, 'the link says raw image');
  }
  await page.selectOption('#format', 'qvr');
  const [back] = await after1(page, () => page.click('#sample'));
  assert.match(back.output, /\.QVR$/, 'back to QVR');
  noerrors(page);
  await page.close();
});

// The note's counts of converted and failed images, and the output names: O= names the
// one image picked; with several, each keeps its own name (as natively without O=).
test('the counts, and O= with one image and with several', async () => {
  const images = mixedset();
  const byname = Object.fromEntries(images.map((i) => [i.name, i]));
  const page = await fresh();
  await page.fill('#options', 'O=clean');
  for (const [names, words, note] of [
    [['cut.td0'], ['O=clean'], '0 images converted, 1 failed'],
    [['sample.td0'], ['O=clean'], '1 image converted'],
    [['plain.td0', 'sample.td0', 'cut.td0'], [], '2 images converted, 1 failed'],
    [['badsig.td0', 'badcrc.td0'], [], '0 images converted, 2 failed'],
  ]) {
    const picked = names.map((n) => byname[n]);
    const rs = await after1(page, () => page.setInputFiles('#file', tofiles(picked)));
    rs.forEach((r, k) => samerun(r, picked[k].bytes, picked[k].name, words));
    assert.equal(await page.textContent('#note'), note, names.join(' '));
  }
  const [one] = await after1(page, () => page.setInputFiles('#file', tofiles([byname['cut.td0']])));
  assert.equal(one.qvrDownload, 'clean.partial.QVR');
  noerrors(page);
  await page.close();
});

// Download all: the zip, unpacked by Debian's unzip, holds every download of the results in
// page order, each equal to the native run's file, and names that collide numbered.
test('Download all gives one zip of every QVR, report, map and file on the disk, equal to native runs', async () => {
  const images = mixedset();
  // A second "sample.td0" (the plain image, from another folder): its files collide.
  const twin = { name: 'sample.td0', bytes: images[0].bytes };
  const paths = [...tofiles(images), ...tofiles([twin])];
  const all = [...images, twin];
  const page = await fresh();
  assert.equal(await page.isVisible('#all'), false, 'no zip before a pick');
  await after1(page, () => page.setInputFiles('#file', paths));
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#all')]);
  assert.equal(download.suggestedFilename(), 'kestrel-results.zip');
  const got = unzipped(readFileSync(await download.path()));

  const expected = new Map();
  const put = (name, bytes) => {
    const dot = name.lastIndexOf('.');
    let out = name;
    for (let k = 2; expected.has(out); ++k) out = name.slice(0, dot) + '-' + k + name.slice(dot);
    expected.set(out, bytes);
  };
  for (const { name, bytes } of all) {
    const n = native(bytes, name, [], { report: true, map: true });
    const [output] = [...n.files.keys()];
    if (output) put(n.status === 0 ? output : partialname(output), n.files.get(output));
    const stem = (output ?? name).replace(/\.[^.]*$/, '');
    put(stem + '.json', n.report);
    put(stem + '.svg', n.map);
    // The files on the image's disk, in a folder of their own, as native --extract writes
    // them (the name of the folder taken like the others').
    const x = native(bytes, name, [], { extract: true }).extracted;
    if (x) {
      put(stem + '.files', null);
      const folder = [...expected.keys()].pop();
      expected.delete(folder);
      for (const [path, b] of x) expected.set(folder + '/' + path, b);
    }
  }
  assert.deepEqual([...got.keys()].sort(), [...expected.keys()].sort(), 'the names in the zip');
  assert.ok(got.has('sample-2.QVR') && got.has('sample-2.json') && got.has('sample-2.svg'));
  assert.ok(got.has('cut.partial.QVR'), "a failed image's partial output");
  assert.ok(got.has('sample.files/README.TXT'), "the sample's files in a folder of their own");
  for (const [name, bytes] of expected) assert.ok(got.get(name).equals(bytes), `${name} in the zip`);
  noerrors(page);
  await page.close();
});

// On a phone: no horizontal scroll, and after a pick the first result is in view and has
// the focus.
test('at 390 px the page does not scroll sideways and the first result comes into view, focused', async () => {
  const page = await open(browser, server.url, { width: 390, height: 844 });
  await ready(page);
  const wide = () => page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
  assert.equal(await wide(), 0, 'before a pick');
  await page.setInputFiles('#file', tofiles(mixedset()));
  await results(page);
  assert.equal(await wide(), 0, 'with the results');
  const first = await page.evaluate(() => {
    const el = document.querySelector('.result');
    const box = el.getBoundingClientRect();
    return { top: box.top, height: innerHeight, focused: document.activeElement === el, scrolled: scrollY };
  });
  assert.ok(first.scrolled > 0, 'the page moved to the results');
  assert.ok(first.top >= 0 && first.top < first.height / 2, `the first result's top at ${first.top}`);
  assert.ok(first.focused, 'the first result has the focus');
  noerrors(page);
  await page.close();
});

test('options beginning with -- give the help text and status 255, like a bad option', async () => {
  const help = native(sample(), 'sample.td0', ['/RX']); // a bad classic option
  assert.equal(help.status, 255);
  const page = await fresh();
  for (const options of ['--help', '/Q --report=x.json', '--']) {
    await page.fill('#options', options);
    const [r] = await after1(page, () => page.click('#sample'));
    assert.equal(r.console, latin1(help.console), options);
    assert.equal(r.exit, '255', options);
    assert.equal(r.output, '', options);
    assert.equal(r.qvr, null, options);
    assert.equal(r.report, null, options);
  }
  noerrors(page);
  await page.close();
});

test('the controls write their options into the field, and the field sets the controls', async () => {
  const page = await fresh();
  await page.fill('#options', 'W=D /D40');
  await page.check('[data-word="/Q"]');
  await page.selectOption('#repeat', '/RL');
  await page.check('[data-letters="F="] input[value="C"]');
  await page.check('[data-letters="F="] input[value="A"]');
  await page.fill('#maxsec', '9');
  await page.fill('#oname', 'out');
  assert.equal(await page.inputValue('#options'), '/D40 /Q /RL F=AC W=D M=9 O=out');
  await page.fill('#options', '/rf f=n /L');
  assert.equal(await page.isChecked('[data-word="/Q"]'), false);
  assert.equal(await page.isChecked('[data-word="/L"]'), true);
  assert.equal(await page.inputValue('#repeat'), '/RF');
  assert.equal(await page.isChecked('[data-letters="F="] input[value="N"]'), true);
  assert.equal(await page.isChecked('[data-letters="F="] input[value="C"]'), false);
  assert.equal(await page.isChecked('[data-letters="W="] input[value="D"]'), false);
  assert.equal(await page.inputValue('#maxsec'), '');
  noerrors(page);
  await page.close();
});

test('a file whose name looks like an option converts as ./NAME', async () => {
  const page = await fresh();
  const [path] = tofiles([{ name: 'O=x.td0', bytes: sample() }]);
  const [r] = await after1(page, () => page.setInputFiles('#file', path));
  const n = native(sample(), 'O=x.td0', []);
  assert.equal(n.status, 255, 'natively the name is an option');
  const dotted = native(sample(), './O=x.td0', []);
  assert.equal(r.console, latin1(dotted.console));
  assert.equal(r.exit, String(dotted.status));
  assert.equal(r.output, './O=x.QVR');
  assert.ok(r.qvr.equals(dotted.files.get('O=x.QVR')));
  noerrors(page);
  await page.close();
});

test('dropping a file on the page works like picking it', async () => {
  const page = await fresh();
  const bytes = sample();
  const [r] = await after1(page, () =>
    page.evaluate((b64) => {
      const bin = atob(b64);
      const data = new Uint8Array(bin.length);
      for (let k = 0; k < bin.length; ++k) data[k] = bin.charCodeAt(k);
      const dt = new DataTransfer();
      dt.items.add(new File([data], 'dropped.td0'));
      document.body.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, bytes.toString('base64'))
  );
  samerun(r, bytes, 'dropped.td0', []);
  noerrors(page);
  await page.close();
});

test('a 16 MiB compressed image converts with the page responsive and the progress moving', async () => {
  const image = generated(16, true);
  const [path] = tofiles([{ name: 'big.td0', bytes: image }]);
  const page = await fresh();
  await page.fill('#options', '/Q');
  // A 10 ms timer on the page's main thread, stopped when the pick is done (before the
  // test reads the results back, which takes the main thread for a while).
  await page.evaluate(() => {
    const watch = (window.watch = { last: performance.now(), gap: 0, values: new Set() });
    const timer = setInterval(() => {
      const now = performance.now();
      watch.gap = Math.max(watch.gap, now - watch.last);
      watch.last = now;
      watch.values.add(document.querySelector('#progress').value);
      if (document.body.dataset.state === 'done') clearInterval(timer);
    }, 10);
  });
  const [r] = await after1(page, () => page.setInputFiles('#file', path), 120000);
  const watch = await page.evaluate(() => ({ gap: window.watch.gap, values: [...window.watch.values] }));
  assert.ok(watch.gap < 200, `the main thread stalled ${watch.gap.toFixed(0)} ms`);
  assert.ok(watch.values.length >= 3, `progress values seen: ${watch.values.join(', ')}`);
  samerun(r, image, 'big.td0', ['/Q']);
  assert.ok(r.mapButton, 'the large map waits for a click');
  await page.click('.result .map button');
  const drawn = await page.evaluate(() => new XMLSerializer().serializeToString(document.querySelector('.map svg')));
  assert.equal(sectors(drawn), sectors(r.map.toString('utf8')), 'the large map, drawn on a click');

  // A pick while the large image converts ends that conversion and replaces its result.
  await page.fill('#options', '');
  const [only, ...more] = await after1(page, async () => {
    await page.setInputFiles('#file', path);
    await page.waitForFunction(() => document.querySelector('#progress').value > 0);
    await page.click('#sample');
  });
  assert.equal(more.length, 0, 'one result');
  samerun(only, sample(), 'sample.td0', []);
  noerrors(page);
  await page.close();
});

test('opened from file://, the page shows what to do instead', async () => {
  const page = await open(browser, pathToFileURL(join(site, 'index.html')).href);
  await page.waitForSelector('#unsupported', { state: 'visible' });
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'unsupported');
  assert.match(await page.textContent('#unsupported'), /web server/);
  assert.equal(await page.isVisible('#file'), false);
  noerrors(page);
  await page.close();
});

// The files on a DOS disk: under the result, one row per file and folder as the native
// --list gives them, each file a download with the bytes native --extract writes, and
// "Download all" holds them in "<stem>.files/".
test(
  'the files on a damaged DOS disk are listed and download as the native --list and --extract give them',
  { skip: hasmtools() ? false : 'needs mtools' },
  async () => {
    const raw = mtoolsdisk();
    // Read me first.txt lies in sectors 34 to 57, CAVE1.DAT in 60 to 239; 2000 is free.
    const image = wrap(raw, { 100: 'crc', 101: 'dropped', 40: 'nodata', 2000: 'crc' });
    const listed = native(image, 'games.td0', ['--list', '/Q', 'W=CDHIN']).console.toString('utf8').split('\n');
    listed.pop();
    const top = mkdtempSync(join(tmpdir(), 'kestrel-extract-'));
    writeFileSync(join(top, 'games.td0'), image);
    spawnSync(kestrel, ['games.td0', '--extract', '/Q', 'W=CDHIN'], { cwd: top });

    const page = await fresh();
    const paths = tofiles([{ name: 'games.td0', bytes: image }]);
    await after1(page, () => page.setInputFiles('#file', paths));
    const rows = await page.$$eval('.result .files tbody tr', (trs) =>
      trs.map((tr) => [...tr.cells].map((td) => td.textContent))
    );
    const lines = rows.map(([path, size, date, damage]) =>
      (path.endsWith('/') ? '     <DIR>' : size.padStart(10)) + '  ' + date + '  ' + path + (damage ? '  ' + damage : '')
    );
    lines.push(await page.$eval('.result .files .filesum', (p) => p.textContent));
    assert.deepEqual(lines, listed);
    assert.ok(lines.some((l) => l.includes('CAVE1.DAT  DAMAGED: 2 sectors (crc-error 2/1/11, missing 2/1/12)')), lines.join('\n'));

    const files = await page.$$eval('.result .files a.file', (as) => as.map((a) => [a.textContent, a.download]));
    assert.equal(files.length, 3);
    for (const [path, name] of files) {
      const got = Buffer.from(
        await page.evaluate(async (p) => {
          const a = [...document.querySelectorAll('.result .files a.file')].find((x) => x.textContent === p);
          return [...new Uint8Array(await (await fetch(a.href)).arrayBuffer())];
        }, path)
      );
      assert.equal(name, basename(path));
      assert.ok(got.equals(readFileSync(join(top, 'games.files', path))), path);
    }
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#all')]);
    const zip = join(top, 'all.zip');
    writeFileSync(zip, readFileSync(await download.path()));
    const names = spawnSync('unzip', ['-Z1', zip], { encoding: 'utf8' }).stdout.split('\n').filter((n) => n);
    for (const [path] of files) assert.ok(names.includes('games.files/' + path), path + ' in the zip');
    // On a phone a file's name, size and date wrap within the list instead of running past it.
    await page.setViewportSize({ width: 390, height: 844 });
    assert.equal(await page.$eval('.result .files', (f) => f.scrollWidth - f.clientWidth), 0);
    rmSync(top, { recursive: true, force: true });
    noerrors(page);
    await page.close();
  }
);
