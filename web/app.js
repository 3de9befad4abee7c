// The page: picks and drops of TD0 images, the options field and its controls, a pool of
// workers that convert the images, and one result per image in pick order.
//
// document.body.dataset.state: "loading" until the module is ready, then "ready"; "busy"
// from a pick until every result is in the page, then "done"; "unsupported" when the page
// cannot run here (opened from file://, or no WebAssembly or workers).
'use strict';

(() => {
  const $ = (selector) => document.querySelector(selector);
  const setstate = (s) => {
    document.body.dataset.state = s;
  };

  // ---------------------------------------------------------------------------------
  // Bytes and names
  // ---------------------------------------------------------------------------------

  // Each byte as the character of the same code, U+0000 to U+00FF. (A TextDecoder for
  // "latin1" is windows-1252 and would change the bytes 0x80 to 0x9F.)
  function latin1(bytes) {
    let s = '';
    for (let k = 0; k < bytes.length; k += 8192) {
      s += String.fromCharCode.apply(null, bytes.subarray(k, k + 8192));
    }
    return s;
  }

  const utf8 = new TextDecoder('utf-8');

  // The name cut before its extension: the last "." after every "/", "\" and ":".
  function stem(name) {
    const start = Math.max(name.lastIndexOf('/'), name.lastIndexOf('\\'), name.lastIndexOf(':'));
    const dot = name.lastIndexOf('.');
    return dot > start ? name.slice(0, dot) : name;
  }

  // The last part of a path: what a download can be called.
  function base(name) {
    return name.slice(Math.max(name.lastIndexOf('/'), name.lastIndexOf('\\')) + 1);
  }

  // NAME, or when TAKEN has it already, NAME with "-2", "-3", ... before its extension (the
  // first free one, compared without case, as many file systems do); TAKEN gets the result.
  function unique(name, taken) {
    const s = stem(name);
    let out = name;
    for (let k = 2; taken.has(out.toLowerCase()); ++k) out = s + '-' + k + name.slice(s.length);
    taken.add(out.toLowerCase());
    return out;
  }

  // The option words, as the command line would get them: split on white space.
  function words(text) {
    return text.split(/\s+/).filter((w) => w !== '');
  }

  // ---------------------------------------------------------------------------------
  // The options field and its controls
  // ---------------------------------------------------------------------------------
  // Each control owns the words it writes; every other word of the field stays as typed.
  const field = $('#options');
  const flagcontrols = [...document.querySelectorAll('#controls [data-word]')];
  const repeat = $('#repeat');
  const lettersets = [...document.querySelectorAll('#controls [data-letters]')];
  const maxsec = $('#maxsec');
  const oname = $('#oname');

  const owns = (w) =>
    /^\/(Q|F|L|RF|RL)$/i.test(w) || /^[FW]=[A-Z|]*$/i.test(w) || /^M=\d+$/i.test(w) ||
    /^O=/i.test(w);

  function fromcontrols() {
    const kept = words(field.value).filter((w) => !owns(w));
    for (const c of flagcontrols) if (c.checked) kept.push(c.dataset.word);
    if (repeat.value) kept.push(repeat.value);
    for (const set of lettersets) {
      const letters = [...set.querySelectorAll('input:checked')].map((i) => i.value).join('');
      if (letters) kept.push(set.dataset.letters + letters);
    }
    if (maxsec.value !== '') kept.push('M=' + maxsec.value);
    if (oname.value !== '') kept.push('O=' + oname.value);
    field.value = kept.join(' ');
  }

  function tocontrols() {
    const ws = words(field.value);
    const has = (re) => ws.some((w) => re.test(w));
    for (const c of flagcontrols) c.checked = has(new RegExp('^' + c.dataset.word + '$', 'i'));
    const r = ws.filter((w) => /^\/R[FL]$/i.test(w)).pop();
    repeat.value = r ? r.toUpperCase() : '';
    for (const set of lettersets) {
      const prefix = set.dataset.letters;
      const given = ws
        .filter((w) => w.toUpperCase().startsWith(prefix) && owns(w))
        .map((w) => w.slice(2).toUpperCase())
        .join('');
      for (const i of set.querySelectorAll('input')) i.checked = given.includes(i.value);
    }
    const m = ws.filter((w) => /^M=\d+$/i.test(w)).pop();
    maxsec.value = m ? m.slice(2) : '';
    const o = ws.filter((w) => /^O=/i.test(w)).pop();
    oname.value = o ? o.slice(2) : '';
  }

  $('#controls').addEventListener('input', fromcontrols);
  field.addEventListener('input', tocontrols);

  // ---------------------------------------------------------------------------------
  // The workers
  // ---------------------------------------------------------------------------------
  const POOL = Math.max(1, Math.min(4, navigator.hardwareConcurrency || 2));
  let module = null; // the compiled WebAssembly module, shared by every worker
  let pool = []; // { worker, job } per worker; job is null while it waits
  let queue = []; // jobs not yet handed to a worker
  let nextid = 1; // identifies a job in the workers' messages

  async function compile() {
    const response = fetch('kestrel.wasm');
    try {
      return await WebAssembly.compileStreaming(response);
    } catch (e) {
      // A server that does not call .wasm application/wasm: compile from the bytes.
      const r = await fetch('kestrel.wasm');
      if (!r.ok) throw new Error('kestrel.wasm: ' + r.status + ' ' + r.statusText);
      return WebAssembly.compile(await r.arrayBuffer());
    }
  }

  function spawn() {
    return new Promise((resolve, reject) => {
      const slot = { worker: new Worker('worker.js'), job: null };
      slot.worker.onmessage = (e) => {
        const m = e.data;
        if (m.type === 'ready') resolve(slot);
        else if (m.type === 'fail') reject(new Error(m.message));
        else answer(slot, m);
      };
      slot.worker.onerror = (e) => {
        e.preventDefault();
        if (slot.job) lose(slot, e.message || 'the worker stopped');
        else reject(new Error(e.message || 'the worker did not start'));
      };
      slot.worker.postMessage({ type: 'init', module });
    });
  }

  async function startpool() {
    pool = await Promise.all(Array.from({ length: POOL }, spawn));
  }

  // Hands waiting jobs to idle workers.
  async function dispatch() {
    for (const slot of pool) {
      if (slot.job || queue.length === 0) continue;
      const job = queue.shift();
      slot.job = job;
      let image;
      try {
        image = await job.read();
      } catch (e) {
        slot.job = null;
        job.reject(e);
        continue;
      }
      if (job.cancelled) {
        slot.job = null;
        continue;
      }
      job.size = image.byteLength;
      slot.worker.postMessage(
        { type: 'convert', id: job.id, name: job.name, words: job.words, format: job.format, image },
        [image]
      );
    }
  }

  function answer(slot, m) {
    const job = slot.job;
    if (!job || job.id !== m.id) return;
    if (m.type === 'progress') {
      job.progress(m.consumed);
      return;
    }
    slot.job = null;
    if (m.type === 'result') job.resolve(m);
    else if (m.type === 'crash') lose(slot, m.message, job);
    dispatch();
  }

  // A worker that failed in a conversion is replaced; its job fails.
  function lose(slot, message, job = slot.job) {
    slot.worker.terminate();
    slot.job = null;
    if (job) job.reject(new Error(message));
    const k = pool.indexOf(slot);
    spawn().then(
      (fresh) => {
        if (k >= 0) pool[k] = fresh;
        dispatch();
      },
      (e) => console.error('KESTREL: a worker could not be restarted:', e)
    );
  }

  function convert(item, words, format, progress) {
    return new Promise((resolve, reject) => {
      queue.push({
        id: nextid++,
        name: item.name,
        words,
        format,
        read: item.read,
        progress,
        resolve,
        reject,
        cancelled: false,
      });
      dispatch();
    });
  }

  // Ends every conversion of an earlier pick: its workers are replaced by fresh ones.
  async function cancelall() {
    const gone = new Error('replaced by a new pick');
    for (const job of queue) {
      job.cancelled = true;
      job.reject(gone);
    }
    queue = [];
    const busy = pool.filter((slot) => slot.job);
    if (busy.length === 0) return;
    for (const slot of busy) {
      slot.job.cancelled = true;
      slot.job.reject(gone);
      slot.job = null;
      slot.worker.terminate();
    }
    const fresh = await Promise.all(busy.map(spawn));
    busy.forEach((slot, k) => {
      pool[pool.indexOf(slot)] = fresh[k];
    });
  }

  // ---------------------------------------------------------------------------------
  // The results
  // ---------------------------------------------------------------------------------
  const results = $('#results');
  const bar = $('#progress');
  const note = $('#note');
  let urls = []; // object URLs of the shown results, revoked when they go
  let files = []; // { name, blob } of every download of the shown results, in page order
  let pick = 0; // the current pick; an older pick's answers are dropped

  // A download link. A file of the disk gives its GROUP (the folder of its result's files,
  // { folder }) and its PATH in there, for "Download all".
  function link(cls, bytes, type, name, label, group = null, path = null) {
    const a = document.createElement('a');
    a.className = cls;
    const blob = new Blob([bytes], { type });
    files.push({ name, blob, group, path });
    const url = URL.createObjectURL(blob);
    urls.push(url);
    a.href = url;
    a.download = name;
    a.textContent = label;
    return a;
  }

  function placeholder(name) {
    const el = document.createElement('section');
    el.className = 'result pending';
    el.dataset.name = name;
    const h = document.createElement('h2');
    h.textContent = name;
    const wait = document.createElement('p');
    wait.className = 'wait';
    wait.textContent = 'converting\u2026';
    el.append(h, wait);
    return el;
  }

  function fill(el, r) {
    el.classList.remove('pending');
    el.classList.add(r.status === 0 ? 'ok' : 'failed');
    el.dataset.exit = String(r.status);
    const output = r.created ? r.output : '';
    el.dataset.output = output;
    el.querySelector('.wait').remove();

    const status = document.createElement('span');
    status.className = 'status';
    status.textContent = r.status === 0 ? 'status 0' : 'status ' + r.status + ', failed';
    el.querySelector('h2').append(' ', status);

    const links = document.createElement('p');
    links.className = 'links';
    // The downloads are named by the library's rules (r.names), their folders left out.
    if (r.qvr) {
      const partial = r.status !== 0;
      const name = base(partial ? r.names.partial : output);
      const kind = r.raw ? 'raw image ' : 'QVR image ';
      const label = (partial ? 'partial ' : '') + kind + name;
      const a = link('qvr', r.qvr, 'application/octet-stream', name, label);
      a.title = r.qvr.length + ' bytes';
      if (partial) a.classList.add('partial');
      links.append(a);
    }
    if (r.report) links.append(link('report', r.report, 'application/json', base(r.names.report), 'report (JSON)'));
    if (r.map) links.append(link('map', r.map, 'image/svg+xml', base(r.names.map), 'map (SVG)'));
    el.append(links);

    const pre = document.createElement('pre');
    pre.className = 'console';
    pre.textContent = latin1(r.console);
    el.append(pre);
    filelist(el, r);

    if (r.map) {
      const map = document.createElement('div');
      map.className = 'map';
      if (r.map.length <= MAPINLINE) {
        showmap(map, r.map);
      } else {
        const b = document.createElement('button');
        b.type = 'button';
        b.textContent = 'show the map here (' + (r.map.length / 1048576).toFixed(1) + ' MB: the page pauses while it draws)';
        b.addEventListener('click', () => {
          b.remove();
          showmap(map, r.map);
        });
        map.append(b);
      }
      el.append(map);
    }
  }

  // The files on the disk: a table of path, size, date and damage, a download per file;
  // in "Download all" they lie in a folder of their own, "<stem>.files/" as --extract
  // writes them. A disk without a DOS file system says so.
  function filelist(el, r) {
    const box = document.createElement('div');
    box.className = 'files';
    if (!r.files) {
      if (r.run) {
        const p = document.createElement('p');
        p.className = 'nofiles';
        p.textContent = 'no DOS file system found';
        box.append(p);
        el.append(box);
      }
      return;
    }
    const group = { folder: base(r.names.files) };
    const table = document.createElement('table');
    const head = table.createTHead().insertRow();
    for (const t of ['file', 'size', 'date', 'damage']) {
      const th = document.createElement('th');
      th.textContent = t;
      head.append(th);
    }
    const body = table.createTBody();
    let count = 0, bytes = 0, hurt = 0;
    for (const f of r.files) {
      const row = body.insertRow();
      row.className = f.folder ? 'folder' : 'file';
      const name = row.insertCell();
      if (f.folder) {
        name.textContent = f.path + '/';
      } else {
        const label = f.path;
        name.append(link('file', f.bytes, 'application/octet-stream', base(f.file), label, group, f.file));
        count++;
        bytes += f.size;
      }
      row.insertCell().textContent = f.folder ? '' : String(f.size);
      row.insertCell().textContent = f.date;
      const damage = row.insertCell();
      if (f.damaged.length) {
        hurt++;
        row.classList.add('damaged');
        damage.textContent = 'DAMAGED: ' + f.damaged.length + (f.damaged.length === 1 ? ' sector (' : ' sectors (') + f.damaged.join(', ') + ')';
      }
      if (f.problems.length) damage.append((f.damaged.length ? '; ' : '') + f.problems.join('; '));
    }
    const sum = document.createElement('p');
    sum.className = 'filesum';
    sum.textContent = count + ' files, ' + bytes + ' bytes, ' + hurt + ' damaged';
    box.append(table, sum);
    el.append(box);
  }

  // Maps up to this size are drawn in the page at once; parsing and drawing a larger one
  // holds the main thread for long (about a second for 14 MB), so it waits for a click.
  const MAPINLINE = 1 << 20;

  function showmap(box, bytes) {
    const doc = new DOMParser().parseFromString(utf8.decode(bytes), 'image/svg+xml');
    if (doc.documentElement.nodeName === 'svg') box.append(document.importNode(doc.documentElement, true));
    else console.error('KESTREL: the map is not an SVG image');
  }

  function broken(el, e) {
    el.classList.remove('pending');
    el.classList.add('failed');
    el.querySelector('.wait').textContent = 'The page could not convert this image: ' + e.message;
    console.error('KESTREL:', el.dataset.name, e);
  }

  // Converts the picked items ({ name, read() -> ArrayBuffer, size }) with the field's
  // options; a new pick replaces the earlier results.
  async function start(items) {
    if (!module || items.length === 0) return;
    const mine = ++pick;
    setstate('busy');
    await cancelall();
    if (mine !== pick) return;
    for (const url of urls) URL.revokeObjectURL(url);
    urls = [];
    files = [];
    all.hidden = true;
    results.replaceChildren();
    // O= names the output of one image; with several, each keeps its own name.
    const ws = words(field.value).filter((w) => items.length === 1 || !/^O=/i.test(w));
    const format = $('#format').value;
    const total = items.reduce((n, it) => n + it.size, 0);
    const consumed = items.map(() => 0);
    const show = () => {
      bar.max = Math.max(1, total);
      bar.value = consumed.reduce((a, b) => a + b, 0);
    };
    show();
    note.textContent = items.length === 1 ? 'converting 1 image' : 'converting ' + items.length + ' images';
    const els = items.map((it) => placeholder(it.name));
    results.append(...els);
    await Promise.all(
      items.map((it, k) =>
        convert(it, ws, format, (n) => {
          if (mine !== pick) return;
          consumed[k] = n;
          show();
        }).then(
          (r) => {
            if (mine !== pick) return;
            consumed[k] = it.size;
            show();
            fill(els[k], r);
          },
          (e) => {
            if (mine === pick) broken(els[k], e);
          }
        )
      )
    );
    if (mine !== pick) return;
    const converted = els.filter((el) => el.dataset.exit === '0').length;
    const failed = els.length - converted;
    note.textContent =
      converted + (converted === 1 ? ' image' : ' images') + ' converted' + (failed ? ', ' + failed + ' failed' : '');
    all.hidden = files.length === 0;
    // The first result, where the eye goes next: in view (on a phone it starts far below
    // the options), with the counts and the zip button above it when they fit, and focused,
    // so that the keyboard and screen readers continue there.
    const first = els[0];
    first.tabIndex = -1;
    first.focus({ preventScroll: true });
    const low = () => first.getBoundingClientRect().top > window.innerHeight * 0.6;
    if (first.getBoundingClientRect().top < 0 || low()) {
      $('#bar').scrollIntoView({ block: 'start' });
      if (low()) first.scrollIntoView({ block: 'start' });
    }
    setstate('done');
  }

  // ---------------------------------------------------------------------------------
  // Download all: one zip of every download of the shown results
  // ---------------------------------------------------------------------------------
  // Written by fflate (fflate.js beside the page), deflated in its own workers so that the
  // page stays responsive on large images. Names that collide get "-2", "-3", ...; the
  // files on each image's disk lie in a folder of their own, "<stem>.files/".
  const all = $('#all');
  const ZIPNAME = 'kestrel-results.zip';

  async function zipall() {
    const mine = pick;
    const entries = files.slice();
    all.disabled = true;
    const label = all.textContent;
    all.textContent = 'making the zip\u2026';
    try {
      const taken = new Set();
      const data = {};
      const folders = new Map(); // group: { name, taken } in the zip
      for (const f of entries) {
        let name;
        if (f.group) {
          if (!folders.has(f.group)) folders.set(f.group, { name: unique(f.group.folder, taken), taken: new Set() });
          const g = folders.get(f.group);
          name = g.name + '/' + unique(f.path, g.taken);
        } else {
          name = unique(f.name, taken);
        }
        data[name] = new Uint8Array(await f.blob.arrayBuffer());
      }
      const zipped = await new Promise((resolve, reject) =>
        fflate.zip(data, { level: 6 }, (e, out) => (e ? reject(e) : resolve(out)))
      );
      if (mine !== pick) return;
      const a = document.createElement('a');
      const url = URL.createObjectURL(new Blob([zipped], { type: 'application/zip' }));
      a.href = url;
      a.download = ZIPNAME;
      document.body.append(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(url), 60000);
    } catch (e) {
      console.error('KESTREL: the zip could not be made:', e);
      note.textContent = 'The zip could not be made: ' + e.message;
    } finally {
      all.textContent = label;
      all.disabled = false;
    }
  }

  const fromfiles = (files) =>
    [...files].map((f) => ({ name: f.name, size: f.size, read: () => f.arrayBuffer() }));

  // ---------------------------------------------------------------------------------
  // Start
  // ---------------------------------------------------------------------------------
  function unsupported(why) {
    const box = $('#unsupported');
    if (why) box.querySelector('.why').textContent = why;
    box.hidden = false;
    $('#app').hidden = true;
    setstate('unsupported');
  }

  async function main() {
    if (location.protocol === 'file:') {
      unsupported('It was opened from a file (file://), where browsers do not run workers.');
      return;
    }
    if (typeof WebAssembly !== 'object' || typeof Worker !== 'function') {
      unsupported('This browser has no WebAssembly or no Web Workers.');
      return;
    }
    try {
      module = await compile();
      await startpool();
    } catch (e) {
      console.error('KESTREL: the converter did not load:', e);
      unsupported('The converter did not load: ' + e.message);
      return;
    }
    tocontrols();
    const input = $('#file');
    input.disabled = false;
    $('#sample').disabled = false;
    input.addEventListener('change', () => {
      start(fromfiles(input.files));
      input.value = '';
    });
    all.addEventListener('click', zipall);
    $('#sample').addEventListener('click', async () => {
      const name = 'sample.td0';
      const r = await fetch(name);
      if (!r.ok) {
        console.error('KESTREL: ' + name + ': ' + r.status + ' ' + r.statusText);
        return;
      }
      const image = await r.arrayBuffer();
      start([{ name, size: image.byteLength, read: async () => image.slice(0) }]);
    });
    document.body.addEventListener('dragover', (e) => {
      e.preventDefault();
      document.body.classList.add('dragging');
    });
    document.body.addEventListener('dragleave', (e) => {
      if (e.relatedTarget === null) document.body.classList.remove('dragging');
    });
    document.body.addEventListener('drop', (e) => {
      e.preventDefault();
      document.body.classList.remove('dragging');
      if (e.dataTransfer && e.dataTransfer.files.length) start(fromfiles(e.dataTransfer.files));
    });
    setstate('ready');
  }

  main();
})();
