// Renders SVG maps in the system's headless Chromium (and with rsvg-convert when it is
// installed) and checks the colours on the page: a good sector, a CRC-error sector and the
// CRC-error legend swatch, each found by its data attributes, must show the fill the map
// gives it, at points that the browser itself reports inside the element's fill. It also
// checks the layout as the browser lays it out: every text lies inside the picture, each
// disc has its cylinder numbers, no sector number lies under a cylinder number or a warning
// mark, and when MAP.json (the report the map was drawn from) lies
// beside MAP.svg, every warning has its mark and a failed run's last track is drawn.
//
//   node check.mjs OUTDIR MAP.svg...
//
// Writes OUTDIR/<name>.chromium.png and OUTDIR/<name>.rsvg.png for a person to look at.
// Exit status: 0 all checks passed, 1 a check failed, 77 no browser or no playwright-core.
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { basename, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { inflateSync } from "node:zlib";

const SKIP = 77;

function which(name) {
  const r = spawnSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" });
  return r.status === 0 ? r.stdout.trim() : null;
}

// Decodes an 8-bit RGB or RGBA PNG without interlacing (what Chromium and rsvg-convert
// write) into { width, height, channels, data }.
function decodepng(buf) {
  let pos = 8;
  let width = 0, height = 0, channels = 0;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos);
    const type = buf.toString("latin1", pos + 4, pos + 8);
    const body = buf.subarray(pos + 8, pos + 8 + len);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const depth = body[8], colour = body[9], interlace = body[12];
      if (depth !== 8 || (colour !== 2 && colour !== 6) || interlace !== 0)
        throw new Error(`unsupported PNG: depth ${depth} colour ${colour} interlace ${interlace}`);
      channels = colour === 6 ? 4 : 3;
    } else if (type === "IDAT") {
      idat.push(body);
    }
    pos += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const data = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? data[y * stride + x - channels] : 0;
      const b = y > 0 ? data[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? data[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      data[y * stride + x] = v & 0xff;
    }
  }
  return { width, height, channels, data };
}

function pixel(png, x, y) {
  const at = (Math.round(y) * png.width + Math.round(x)) * png.channels;
  const hex = (v) => v.toString(16).padStart(2, "0");
  return ("#" + hex(png.data[at]) + hex(png.data[at + 1]) + hex(png.data[at + 2])).toUpperCase();
}

// The three elements to check, found by their attributes; the points inside each one's
// fill (2 px clear of its edges, in page pixels) come from the browser's isPointInFill.
const TARGETS = [
  { what: "a good sector", selector: '[data-status="good"]:not([data-removed])' },
  { what: "a CRC-error sector", selector: '[data-status="crc-error"]:not([data-removed])' },
  { what: "the CRC-error legend swatch", selector: '[data-legend="crc-error"]' },
  { what: "a removed sector", selector: "[data-removed]", hatched: true, optional: true },
];

async function probe(page) {
  return page.evaluate((targets) => {
    const svg = document.documentElement;
    return targets.map(({ what, selector, hatched, optional }) => {
      const el = document.querySelector(selector);
      if (!el) return { what, missing: !optional, absent: true };
      const box = el.getBBox();
      const ctm = el.getScreenCTM();
      const inside = (x, y) => el.isPointInFill(new DOMPoint(x, y));
      const points = [];
      // A grid over its box, finer for a thin segment of a large disc.
      for (const steps of [24, 160]) {
        if (points.length >= 3) break;
        points.length = 0;
        for (let i = 1; i < steps; i++) {
          for (let j = 1; j < steps; j++) {
            const x = box.x + (box.width * i) / steps, y = box.y + (box.height * j) / steps;
            if (![[0, 0], [2, 0], [-2, 0], [0, 2], [0, -2]].every(([dx, dy]) => inside(x + dx, y + dy)))
              continue;
            const p = new DOMPoint(x, y).matrixTransform(ctm);
            points.push([p.x, p.y]);
          }
        }
      }
      return {
        what,
        // A hatched segment shows the colour of its class between the lines.
        fill: hatched
          ? document.querySelector(`[data-legend="${el.getAttribute("data-status")}"]`).getAttribute("fill")
          : el.getAttribute("fill"),
        hatched: !!hatched,
        title: el.querySelector("title")?.textContent ?? null,
        points,
        size: [svg.width.baseVal.value, svg.height.baseVal.value],
      };
    });
  }, TARGETS);
}

// The layout as laid out: the texts outside the viewBox (from their boxes as rendered),
// the cylinder numbers of each disc, the warning marks and the end of a failed run.
async function layout(page) {
  return page.evaluate(() => {
    const svg = document.documentElement;
    const vb = svg.viewBox.baseVal;
    const origin = svg.getBoundingClientRect();
    const outside = [];
    let texts = 0;
    for (const t of svg.querySelectorAll("text")) {
      if (t.textContent.trim() === "") continue;
      texts++;
      const b = t.getBoundingClientRect();
      const x0 = b.left - origin.left, y0 = b.top - origin.top;
      if (x0 < 0 || y0 < 0 || x0 + b.width > vb.width || y0 + b.height > vb.height)
        outside.push(`"${t.textContent}" at ${x0.toFixed(1)},${y0.toFixed(1)} ${b.width.toFixed(1)}x${b.height.toFixed(1)}`);
    }
    const ticks = [...svg.querySelectorAll("[data-disc]")].map((d) => ({
      disc: d.getAttribute("data-disc"),
      ticks: [...d.querySelectorAll("[data-tick]")].map((t) => t.textContent),
    }));
    const marks = [...svg.querySelectorAll("[data-warning]")].map((m) => ({
      cylinder: Number(m.getAttribute("data-cylinder")),
      head: Number(m.getAttribute("data-head")),
      title: m.querySelector("title")?.textContent ?? "",
      visible: m.getBoundingClientRect().width > 0,
    }));
    // Sector numbers that a cylinder number or a warning mark covers.
    const box = (e) => {
      const b = e.getBoundingClientRect();
      return { x0: b.left, y0: b.top, x1: b.right, y1: b.bottom };
    };
    const meet = (a, b) => a.x0 < b.x1 - 0.5 && b.x0 < a.x1 - 0.5 && a.y0 < b.y1 - 0.5 && b.y0 < a.y1 - 0.5;
    const covers = [...svg.querySelectorAll("[data-ticks] rect, [data-warning]")].map(box);
    const covered = [...svg.querySelectorAll("[data-disc] g:not([data-ticks]) > text")]
      .filter((t) => covers.some((m) => meet(box(t), m)))
      .map((t) => t.textContent);
    const stopped = [...svg.querySelectorAll("[data-stopped]")].filter(
      (e) => e.getBoundingClientRect().width > 0 && e.getAttribute("stroke-dasharray")
    ).length;
    return { texts, outside, ticks, marks, covered, stopped, end: svg.querySelectorAll("[data-end]").length };
  });
}

// Whether two "#RRGGBB" colours differ by at most `tol` in every channel.
function near(a, b, tol) {
  for (let i = 1; i < 7; i += 2)
    if (Math.abs(parseInt(a.slice(i, i + 2), 16) - parseInt(b.slice(i, i + 2), 16)) > tol) return false;
  return true;
}

// The colour seen at most of the points (a number printed on a segment covers a few),
// the share of the points that show `colour` exactly, and the share that come close to it
// (hatch lines are smoothed into the pixels around them).
function seen(png, points, colour) {
  const count = new Map();
  let close = 0;
  for (const [x, y] of points) {
    const c = pixel(png, x, y);
    count.set(c, (count.get(c) ?? 0) + 1);
    close += near(c, colour, 40);
  }
  let best = null, most = 0;
  for (const [c, n] of count) if (n > most) (best = c), (most = n);
  const n = points.length || 1;
  const top = [...count].sort((a, b) => b[1] - a[1]).slice(0, 4).map(([c, k]) => `${c} ${k}`);
  return { colour: best, share: (count.get(colour) ?? 0) / n, close: close / n, top: top.join(", ") };
}

async function main() {
  const [outdir, ...maps] = process.argv.slice(2);
  if (!outdir || maps.length === 0) {
    console.error("usage: node check.mjs OUTDIR MAP.svg...");
    return 2;
  }
  const chromium = which("chromium") ?? which("chromium-browser");
  if (!chromium) {
    console.log("chromium not found: browser check skipped");
    return SKIP;
  }
  let playwright;
  try {
    playwright = await import("playwright-core");
  } catch {
    console.log("playwright-core not installed (npm ci in tests/browser): browser check skipped");
    return SKIP;
  }
  const rsvg = which("rsvg-convert");
  mkdirSync(outdir, { recursive: true });
  const browser = await playwright.chromium.launch({
    executablePath: chromium,
    args: ["--no-sandbox", "--force-color-profile=srgb", "--font-render-hinting=none"],
  });
  let failures = 0;
  const check = (ok, text) => {
    console.log(`${ok ? "ok  " : "FAIL"} ${text}`);
    if (!ok) failures++;
  };
  try {
    for (const map of maps) {
      const name = basename(map, ".svg");
      const svgtext = readFileSync(map, "latin1");
      const w = Number(/<svg[^>]* width="([0-9.]+)"/.exec(svgtext)[1]);
      const h = Number(/<svg[^>]* height="([0-9.]+)"/.exec(svgtext)[1]);
      const page = await browser.newPage({ viewport: { width: Math.ceil(w), height: Math.ceil(h) } });
      const errors = [];
      page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
      page.on("pageerror", (e) => errors.push(String(e)));
      await page.goto(pathToFileURL(resolve(map)).href);
      const shot = resolve(outdir, `${name}.chromium.png`);
      writeFileSync(shot, await page.screenshot({ fullPage: true }));
      check(errors.length === 0, `${name}: the page loads without errors ${errors.join("; ")}`);
      const found = await probe(page);
      const laid = await layout(page);
      await page.close();
      check(laid.outside.length === 0,
            `${name}: all ${laid.texts} texts lie inside the picture ${laid.outside.slice(0, 3).join("; ")}`);
      check(laid.covered.length === 0,
            `${name}: no sector number lies under a cylinder number or warning mark ${laid.covered.join(" ")}`);
      for (const d of laid.ticks)
        check(d.ticks.length >= 1 && d.ticks[0] === "0",
              `${name}: disc ${d.disc} has its cylinder numbers (${d.ticks.join(" ")})`);
      const reportfile = map.replace(/\.svg$/, ".json");
      if (existsSync(reportfile)) {
        const report = JSON.parse(readFileSync(reportfile, "utf8"));
        // Each track's warnings, the track the run stopped in included.
        const warnings = [...report.tracks, ...(report.stopped ? [report.stopped] : [])].flatMap((t) =>
          (t.warnings ?? []).map((text) => ({ cylinder: t.cylinder, head: t.head, text }))
        );
        for (const w of warnings) {
          const m = laid.marks.find((k) => k.cylinder === w.cylinder && k.head === w.head);
          check(m && m.visible && m.title.includes(w.text),
                `${name}: the warning "${w.text}" of cylinder ${w.cylinder} head ${w.head} is marked`);
        }
        check(laid.marks.length === new Set(warnings.map((w) => `${w.cylinder}/${w.head}`)).size,
              `${name}: one mark per track with warnings (${laid.marks.length})`);
        if (report.status !== 0 && report.tracks.length > 0)
          check(laid.end === 1, `${name}: the failed run's last track is outlined (${laid.end})`);
        // The track a failed run stopped in: its records, dashed.
        if (report.stopped && report.stopped.sectors.length > 0)
          check(laid.stopped === report.stopped.sectors.length,
                `${name}: the records of the track it stopped in are drawn dashed (${laid.stopped})`);
      }
      const renderings = [["chromium", decodepng(readFileSync(shot))]];
      if (rsvg) {
        const png = resolve(outdir, `${name}.rsvg.png`);
        execFileSync(rsvg, ["-b", "white", "-o", png, resolve(map)]);
        renderings.push(["rsvg-convert", decodepng(readFileSync(png))]);
      } else {
        console.log("rsvg-convert not found: image-viewer rendering not checked");
      }
      for (const [renderer, png] of renderings)
        check(png.width === Math.ceil(w) && png.height === Math.ceil(h),
              `${name} (${renderer}): rendered at the map's own size ${png.width}x${png.height}`);
      for (const f of found) {
        if (f.absent) {
          if (f.missing) check(false, `${name}: ${f.what} is in the map`);
          continue;
        }
        check(f.points.length >= 3, `${name}: ${f.what} has points inside its fill (${f.points.length})`);
        if (f.title !== null)
          check(/^cylinder \d+ head \d+ sector \d+/.test(f.title), `${name}: ${f.what} has the title "${f.title}"`);
        for (const [renderer, png] of renderings) {
          const s = seen(png, f.points, f.fill);
          const pct = `${Math.round(s.share * 100)}% of its points show ${f.fill}`;
          if (f.hatched)
            check(s.close >= 0.25 && s.close <= 0.9,
                  `${name} (${renderer}): ${f.what} is hatched over its colour ` +
                  `(${Math.round(s.close * 100)}% of its points near ${f.fill}; seen ${s.top})`);
          else
            check(s.colour === f.fill && s.share >= 0.6,
                  `${name} (${renderer}): ${f.what} shows ${s.colour} (${pct})`);
        }
      }
    }
  } finally {
    await browser.close();
  }
  console.log(failures ? `${failures} checks failed` : "all checks passed");
  return failures ? 1 : 0;
}

process.exitCode = await main();
