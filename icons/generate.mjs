#!/usr/bin/env node
// Draws the program's art: the logo mark, the tray icons, the package icons and the 39
// character cards. Pure drawing with signed distances and a small PNG writer; the cards go
// through ImageMagick's convert (no shell) to become progressive JPEGs. Run from anywhere:
//   node icons/generate.mjs
import { deflateSync } from 'node:zlib';
import { writeFileSync, mkdirSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const frontendAssets = join(here, '..', 'frontend', 'src', 'assets');

// ---- raster ---------------------------------------------------------------------------

function canvas(w, h) { return { w, h, px: new Float64Array(w * h * 4) }; }

function hex(c) {
  return [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16) / 255);
}

function mix(a, b, t) { return a.map((v, i) => v + (b[i] - v) * t); }

// Paints colour (or colour(x, y)) with coverage from a signed distance in pixels.
function paint(cv, sdf, colour, alpha = 1) {
  for (let y = 0; y < cv.h; y++) {
    for (let x = 0; x < cv.w; x++) {
      const d = sdf(x + 0.5, y + 0.5);
      const cover = Math.min(1, Math.max(0, 0.5 - d)) * alpha;
      if (cover <= 0) continue;
      const c = typeof colour === 'function' ? colour(x + 0.5, y + 0.5) : colour;
      const i = (y * cv.w + x) * 4;
      const a0 = cv.px[i + 3];
      const a = cover + a0 * (1 - cover);
      for (let k = 0; k < 3; k++) cv.px[i + k] = (c[k] * cover + cv.px[i + k] * a0 * (1 - cover)) / a;
      cv.px[i + 3] = a;
    }
  }
}

const sd = {
  circle: (cx, cy, r) => (x, y) => Math.hypot(x - cx, y - cy) - r,
  box: (x0, y0, x1, y1, r) => (x, y) => {
    const cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const qx = Math.abs(x - cx) - (x1 - x0) / 2 + r, qy = Math.abs(y - cy) - (y1 - y0) / 2 + r;
    return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
  },
  // A stroked polyline of half width hw.
  line: (points, hw) => (x, y) => {
    let best = Infinity;
    for (let i = 0; i + 1 < points.length; i++) {
      const [ax, ay] = points[i], [bx, by] = points[i + 1];
      const dx = bx - ax, dy = by - ay;
      const t = Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy || 1)));
      best = Math.min(best, Math.hypot(x - ax - t * dx, y - ay - t * dy));
    }
    return best - hw;
  },
  // A filled polygon (even-odd), distance to its edges.
  polygon: (points) => (x, y) => {
    let d = Infinity, inside = false;
    for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
      const [ax, ay] = points[j], [bx, by] = points[i];
      const dx = bx - ax, dy = by - ay;
      const t = Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy || 1)));
      d = Math.min(d, Math.hypot(x - ax - t * dx, y - ay - t * dy));
      if ((ay > y) !== (by > y) && x < ((bx - ax) * (y - ay)) / (by - ay) + ax) inside = !inside;
    }
    return inside ? -d : d;
  },
};

function arc(cx, cy, r, from, to, steps = 24) {
  const out = [];
  for (let i = 0; i <= steps; i++) {
    const a = from + ((to - from) * i) / steps;
    out.push([cx + r * Math.cos(a), cy + r * Math.sin(a)]);
  }
  return out;
}

// ---- PNG ------------------------------------------------------------------------------

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4); len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4); crc.writeUInt32BE(crc32(td));
  return Buffer.concat([len, td, crc]);
}
function png(cv, opaque = false) {
  const channels = opaque ? 3 : 4;
  const raw = Buffer.alloc((cv.w * channels + 1) * cv.h);
  for (let y = 0; y < cv.h; y++) {
    raw[y * (cv.w * channels + 1)] = 0;
    for (let x = 0; x < cv.w; x++) {
      const i = (y * cv.w + x) * 4, o = y * (cv.w * channels + 1) + 1 + x * channels;
      for (let k = 0; k < channels; k++) {
        const v = k === 3 ? cv.px[i + 3] : cv.px[i + k] * (opaque ? 1 : 1);
        raw[o + k] = Math.round(Math.min(1, Math.max(0, v)) * 255);
      }
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(cv.w, 0); ihdr.writeUInt32BE(cv.h, 4);
  ihdr[8] = 8; ihdr[9] = opaque ? 2 : 6; ihdr[10] = 0; ihdr[11] = 0; ihdr[12] = 0;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0)),
  ]);
}

// ---- the mark: a tile with a light line drawing of a head with two pointed ears --------

const grounds = {
  idle: ['#3b2f8f', '#7b3fb8'],
  running: ['#f0a53a', '#e07b1f'],
};

function drawMark(size, ground) {
  const cv = canvas(size, size);
  const s = size / 112;
  const [top, bottom] = ground.map(hex);
  paint(cv, sd.box(0, 0, size, size, 24 * s), (x, y) => mix(top, bottom, (x + y) / (2 * size)));
  const ink = hex('#fdf6ea');
  const hw = Math.max(1.1, 3.6 * s);
  const head = [
    [34, 58], [38, 30], [50, 42],
    ...arc(56, 58, 17, -Math.PI * 0.72, -Math.PI * 0.28, 8),
    [62, 42], [74, 30], [78, 58],
    ...arc(56, 58, 22, 0, Math.PI, 20),
  ].map(([x, y]) => [x * s, (y + 4) * s]);
  paint(cv, sd.line(head, hw), ink);
  if (size >= 24) {
    for (const ex of [47, 65]) paint(cv, sd.circle(ex * s, 64 * s, 3.4 * s), ink);
    paint(cv, sd.line([[52, 73], [56, 76], [60, 73]].map(([x, y]) => [x * s, y * s]), hw * 0.7), ink);
  }
  return cv;
}

// The same mark as a scalable SVG, in the 112-unit grid drawMark scales from.
function markSvg(ground) {
  const [top, bottom] = ground;
  const head = [
    [34, 58], [38, 30], [50, 42],
    ...arc(56, 58, 17, -Math.PI * 0.72, -Math.PI * 0.28, 8),
    [62, 42], [74, 30], [78, 58],
    ...arc(56, 58, 22, 0, Math.PI, 20),
  ].map(([x, y]) => `${+x.toFixed(2)},${+(y + 4).toFixed(2)}`).join(' ');
  return `<svg xmlns="http://www.w3.org/2000/svg" width="112" height="112" viewBox="0 0 112 112">
<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="${top}"/><stop offset="1" stop-color="${bottom}"/></linearGradient></defs>
<rect width="112" height="112" rx="24" fill="url(#g)"/>
<g fill="none" stroke="#fdf6ea" stroke-linecap="round" stroke-linejoin="round">
<polyline points="${head}" stroke-width="7.2"/>
<polyline points="52,73 56,76 60,73" stroke-width="5.04"/>
</g>
<circle cx="47" cy="64" r="3.4" fill="#fdf6ea"/><circle cx="65" cy="64" r="3.4" fill="#fdf6ea"/>
</svg>
`;
}

// ---- ICO and ICNS hold PNG images ---------------------------------------------------------

function ico(images) {
  const head = Buffer.alloc(6 + 16 * images.length);
  head.writeUInt16LE(0, 0); head.writeUInt16LE(1, 2); head.writeUInt16LE(images.length, 4);
  let offset = head.length;
  images.forEach(({ size, data }, i) => {
    const e = 6 + 16 * i;
    head[e] = size >= 256 ? 0 : size; head[e + 1] = size >= 256 ? 0 : size;
    head.writeUInt16LE(1, e + 4); head.writeUInt16LE(32, e + 6);
    head.writeUInt32LE(data.length, e + 8); head.writeUInt32LE(offset, e + 12);
    offset += data.length;
  });
  return Buffer.concat([head, ...images.map((im) => im.data)]);
}

function icns(entries) {
  const parts = entries.map(({ type, data }) => {
    const h = Buffer.alloc(8); h.write(type, 0, 'ascii'); h.writeUInt32BE(data.length + 8, 4);
    return Buffer.concat([h, data]);
  });
  const body = Buffer.concat(parts);
  const h = Buffer.alloc(8); h.write('icns', 0, 'ascii'); h.writeUInt32BE(body.length + 8, 4);
  return Buffer.concat([h, body]);
}

// ---- character cards ----------------------------------------------------------------------

const clans = {
  bloom: ['#2f6b3f', '#f2a7c3', '#ffd9e6'],
  feast: ['#7a3b1d', '#f4b860', '#ffe7b8'],
  flame: ['#7d1e14', '#ff7a3d', '#ffd0a8'],
  shadow: ['#1c1730', '#8a6fd6', '#d9ccff'],
  stone: ['#3b3a36', '#a9a18f', '#ece6d6'],
  thunder: ['#1b2b5e', '#f2d23a', '#fff4b0'],
  tide: ['#0f3d52', '#3fc1c9', '#c9f3f5'],
};
const ranks = ['initiate', 'hunter', 'master'];

function drawCard(clan, gender, rank) {
  const size = 480;
  const [deep, accent, light] = clans[clan].map(hex);
  const cv = canvas(size, size);
  paint(cv, () => -1, (x, y) => mix(mix(deep, [0, 0, 0], 0.35), deep, 1 - y / size));
  paint(cv, sd.circle(240, 150, 150), accent, 0.18);
  const skin = hex('#e8c1a0');
  const cloak = mix(deep, accent, 0.55);
  // Full figure: legs, body, arms, then the head inside the face square (170,84)-(310,224).
  paint(cv, sd.box(200, 360, 232, 462, 12), mix(cloak, [0, 0, 0], 0.3));
  paint(cv, sd.box(248, 360, 280, 462, 12), mix(cloak, [0, 0, 0], 0.3));
  paint(cv, sd.polygon([[240, 220], [330, 380], [150, 380]]), cloak);
  paint(cv, sd.line([[190, 260], [150, 340]], 14), cloak);
  paint(cv, sd.line([[290, 260], [330, 340]], 14), cloak);
  paint(cv, sd.box(150, 372, 330, 388, 6), accent);
  // Hair behind the head: long for female cards, cropped for male cards.
  if (gender === 'female') paint(cv, sd.box(184, 110, 296, 250, 50), mix(deep, [0, 0, 0], 0.5));
  paint(cv, sd.circle(240, 160, 52), skin);
  paint(cv, sd.polygon([[196, 140], [205, 92], [228, 118]]), light);
  paint(cv, sd.polygon([[284, 140], [275, 92], [252, 118]]), light);
  paint(cv, sd.box(190, 100, 290, 128, 14), mix(deep, [0, 0, 0], gender === 'female' ? 0.5 : 0.2));
  for (const ex of [222, 258]) paint(cv, sd.circle(ex, 164, 6), hex('#241a14'));
  paint(cv, sd.line([[228, 188], [240, 194], [252, 188]], 2.5), hex('#7a3b2a'));
  // Rank: one, two or three marks on the chest.
  const n = ranks.indexOf(rank) + 1;
  for (let i = 0; i < n; i++) paint(cv, sd.circle(240 + (i - (n - 1) / 2) * 26, 300, 8), light);
  return cv;
}

// ---- output -------------------------------------------------------------------------------

function write(path, data) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, data);
}

write(join(frontendAssets, 'mark.png'), png(drawMark(112, grounds.idle)));
write(join(here, 'tray', 'idle.png'), png(drawMark(32, grounds.idle)));
write(join(here, 'tray', 'running.png'), png(drawMark(32, grounds.running)));

const sizes = [16, 32, 48, 128, 256, 512];
const packaged = Object.fromEntries(sizes.map((n) => [n, png(drawMark(n, grounds.idle))]));
write(join(here, '32x32.png'), packaged[32]);
write(join(here, '128x128.png'), packaged[128]);
write(join(here, '128x128@2x.png'), packaged[256]);
write(join(here, 'icon.ico'), ico([16, 32, 48, 256].map((size) => ({ size, data: packaged[size] }))));
write(join(here, 'icon.icns'), icns([
  { type: 'ic07', data: packaged[128] }, { type: 'ic08', data: packaged[256] }, { type: 'ic09', data: packaged[512] },
]));

// The icon theme's sizes of the program icon (the tray's idle icon) and the running tray icon,
// under the names the tray gives the desktop.
const themeSizes = [16, 22, 24, 32, 48, 64, 128, 256];
for (const [name, ground] of [['work.kelpa.timer', grounds.idle], ['work.kelpa.timer-running', grounds.running]]) {
  for (const n of themeSizes) write(join(here, 'hicolor', `${n}x${n}`, 'apps', `${name}.png`), png(drawMark(n, ground)));
  write(join(here, 'hicolor', 'scalable', 'apps', `${name}.svg`), markSvg(ground));
}

for (const clan of Object.keys(clans)) {
  for (const gender of clan === 'feast' ? ['female'] : ['female', 'male']) {
    for (const rank of ranks) {
      const out = join(frontendAssets, 'cards', `${clan}-${gender}-${rank}.jpg`);
      mkdirSync(dirname(out), { recursive: true });
      execFileSync('convert', ['png:-', '-strip', '-interlace', 'JPEG', '-quality', '84', `jpg:${out}`], {
        input: png(drawCard(clan, gender, rank), true),
      });
    }
  }
}
