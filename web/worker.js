// One conversion at a time, off the page's main thread. The page sends the WebAssembly
// module it compiled once ("init"), then images ("convert"); the worker answers "ready",
// then "progress" now and then and one "result" per image.
'use strict';

importScripts('kestrel.js');

let kestrel = null; // the instantiated module, once "init" has been handled

// Progress messages per image at most: enough for a smooth bar, few enough to cost nothing.
const STEPS = 200;

function init(module) {
  createKestrel({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then(
        (instance) => receive(instance, module),
        (e) => postMessage({ type: 'fail', message: String(e) })
      );
      return {};
    },
  }).then(
    (m) => {
      kestrel = m;
      postMessage({ type: 'ready' });
    },
    (e) => postMessage({ type: 'fail', message: String(e) })
  );
}

function convert({ id, name, words, image, reports = true, format = 'qvr' }) {
  const bytes = new Uint8Array(image);
  const step = Math.max(1, Math.floor(bytes.length / STEPS));
  let shown = -1;
  const progress = (consumed) => {
    if (shown < 0 || consumed - shown >= step || consumed >= bytes.length) {
      shown = consumed;
      postMessage({ type: 'progress', id, consumed });
    }
  };
  let r;
  try {
    const at = kestrel._malloc(Math.max(1, bytes.length));
    if (!at) throw new Error('out of memory for an image of ' + bytes.length + ' bytes');
    try {
      kestrel.HEAPU8.set(bytes, at);
      r = kestrel.convert(at, bytes.length, name, words, progress, reports, format);
    } finally {
      kestrel._free(at);
    }
  } catch (e) {
    // The module is not to be trusted after this: the page replaces the worker.
    postMessage({ type: 'crash', id, message: String(e && e.message ? e.message : e) });
    return;
  }
  const result = {
    type: 'result',
    id,
    status: r.status,
    run: r.run,
    created: r.created,
    output: r.output,
    names: r.names,
    console: r.console,
    qvr: r.qvr,
    report: r.report,
    map: r.map,
    raw: format === 'img', // the output is a raw sector image
    files: r.files,
  };
  const moved = [r.console, r.qvr, r.report, r.map].filter((a) => a).map((a) => a.buffer);
  for (const f of r.files || []) if (f.bytes) moved.push(f.bytes.buffer);
  postMessage(result, moved);
}

onmessage = (e) => {
  const m = e.data;
  if (m.type === 'init') init(m.module);
  else if (m.type === 'convert') convert(m);
};
