// A DOS disk for the page's tests: a 1.44 MB FAT12 file system made by mtools, wrapped
// into a plain TD0 image with chosen sectors damaged (CRC error, left out, no data field).
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { crc16 } from './lib.mjs';

export const hasmtools = () =>
  spawnSync('sh', ['-c', 'command -v mformat mcopy mmd'], { encoding: 'utf8' }).status === 0;

// The raw 1.44 MB image: folders, a long name, files of a few sizes.
export function mtoolsdisk() {
  const dir = mkdtempSync(join(tmpdir(), 'kestrel-fat-'));
  const env = { ...process.env, TZ: 'UTC', MTOOLS_SKIP_CHECK: '1', LC_ALL: 'C.UTF-8' };
  const sh = (cmd) => {
    const r = spawnSync('sh', ['-c', cmd], { cwd: dir, env, encoding: 'utf8' });
    if (r.status !== 0) throw new Error(cmd + ': ' + r.stderr);
  };
  mkdirSync(join(dir, 'src/GAMES/CAVE'), { recursive: true });
  const fill = (n, seed) => Buffer.from(Array.from({ length: n }, (_, k) => (k * 31 + seed * 7) & 0xff));
  writeFileSync(join(dir, 'src/AUTOEXEC.BAT'), fill(300, 1));
  writeFileSync(join(dir, 'src/Read me first.txt'), fill(12000, 2));
  writeFileSync(join(dir, 'src/GAMES/CAVE/CAVE1.DAT'), fill(92160, 3));
  sh("touch -d '1989-06-14 09:30' src/AUTOEXEC.BAT 'src/Read me first.txt' src/GAMES/CAVE/CAVE1.DAT");
  sh('mformat -C -i disk.img -f 1440 -v GAMESDISK ::');
  sh("cd src && mcopy -i ../disk.img -s -m AUTOEXEC.BAT 'Read me first.txt' GAMES ::");
  const img = readFileSync(join(dir, 'disk.img'));
  rmSync(dir, { recursive: true, force: true });
  return img;
}

// The raw image as TD0 (80 cylinders, 2 heads, 18 sectors of 512 bytes, data rate 2);
// MARKS maps a logical sector to 'crc', 'dropped' or 'nodata'.
export function wrap(img, marks = {}) {
  const out = [];
  const push = (...b) => out.push(...b);
  const header = [0x54, 0x44, 0, 0, 0x15, 2, 4, 0, 0, 2];
  const hc = crc16(header);
  push(...header, hc & 0xff, hc >> 8);
  for (let c = 0; c < 80; c++)
    for (let h = 0; h < 2; h++) {
      const kept = [];
      for (let n = 1; n <= 18; n++) {
        const lba = (c * 2 + h) * 18 + n - 1;
        if (marks[lba] !== 'dropped') kept.push([n, lba]);
      }
      const th = [kept.length, c, h];
      push(...th, crc16(th) & 0xff);
      for (const [n, lba] of kept) {
        const data = img.subarray(lba * 512, lba * 512 + 512);
        const flag = marks[lba] === 'crc' ? 0x02 : marks[lba] === 'nodata' ? 0x20 : 0;
        push(c, h, n, 2, flag, crc16(data) & 0xff);
        if (flag & 0x20) continue;
        push(513 & 0xff, 513 >> 8, 0, ...data);
      }
    }
  push(0xff);
  return Buffer.from(out);
}
