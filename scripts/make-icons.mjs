#!/usr/bin/env node
// Draws the Kivo Daily icon (a dark rounded tile with a sky-blue page and a check mark) and writes the
// PNG files the interface ships, plus the desktop icon theme's sizes and a scalable copy for installation.
// The outputs are committed; run `npm run icons` after changing the drawing.
import { writeFileSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { deflateSync } from "node:zlib";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");

const ICON_NAME = "app.kivodaily.desktop";
const THEME_SIZES = [16, 24, 32, 48, 64, 128, 256, 512];

const OUTPUTS = [
  { file: "ui/public/favicon.png", size: 64 },
  { file: "ui/public/apple-touch-icon.png", size: 256 },
  { file: "ui/assets/kivo-daily-icon.png", size: 256 },
  ...THEME_SIZES.map((size) => ({ file: `data/icons/hicolor/${size}x${size}/apps/${ICON_NAME}.png`, size })),
];

const CRC_TABLE = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, "ascii");
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

function encodePng(size, rgba) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // RGBA
  const raw = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) {
    raw[y * (size * 4 + 1)] = 0; // filter: none
    rgba.copy(raw, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// Signed distances in unit coordinates (0..1); negative inside.
function roundedBox(x, y, cx, cy, hw, hh, r) {
  const qx = Math.abs(x - cx) - hw + r;
  const qy = Math.abs(y - cy) - hh + r;
  return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
}

function segment(x, y, ax, ay, bx, by, w) {
  const px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
  const t = Math.max(0, Math.min(1, (px * dx + py * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - dx * t, py - dy * t) - w;
}

const LAYERS = [
  { color: [15, 23, 42], dist: (x, y) => roundedBox(x, y, 0.5, 0.5, 0.46, 0.46, 0.2) },
  { color: [56, 189, 248], dist: (x, y) => roundedBox(x, y, 0.5, 0.5, 0.27, 0.3, 0.07) },
  {
    color: [255, 255, 255],
    dist: (x, y) =>
      Math.min(segment(x, y, 0.37, 0.52, 0.46, 0.61, 0.04), segment(x, y, 0.46, 0.61, 0.64, 0.4, 0.04)),
  },
];

function draw(size) {
  const rgba = Buffer.alloc(size * size * 4);
  const px = 1 / size;
  for (let j = 0; j < size; j++) {
    for (let i = 0; i < size; i++) {
      const x = (i + 0.5) * px, y = (j + 0.5) * px;
      let r = 0, g = 0, b = 0, a = 0;
      for (const layer of LAYERS) {
        const coverage = Math.max(0, Math.min(1, 0.5 - layer.dist(x, y) / px));
        if (coverage === 0) continue;
        const outA = coverage + a * (1 - coverage);
        r = (layer.color[0] * coverage + r * a * (1 - coverage)) / outA;
        g = (layer.color[1] * coverage + g * a * (1 - coverage)) / outA;
        b = (layer.color[2] * coverage + b * a * (1 - coverage)) / outA;
        a = outA;
      }
      const o = (j * size + i) * 4;
      rgba[o] = Math.round(r);
      rgba[o + 1] = Math.round(g);
      rgba[o + 2] = Math.round(b);
      rgba[o + 3] = Math.round(a * 255);
    }
  }
  return rgba;
}

// The same drawing as vector shapes (unit coordinates scaled to a 256 box).
function svg() {
  const u = (v) => +(v * 256).toFixed(2);
  const box = (cx, cy, hw, hh, r, fill) =>
    `<rect x="${u(cx - hw)}" y="${u(cy - hh)}" width="${u(2 * hw)}" height="${u(2 * hh)}" rx="${u(r)}" fill="${fill}"/>`;
  return [
    `<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">`,
    `  ${box(0.5, 0.5, 0.46, 0.46, 0.2, "#0f172a")}`,
    `  ${box(0.5, 0.5, 0.27, 0.3, 0.07, "#38bdf8")}`,
    `  <path d="M${u(0.37)} ${u(0.52)} L${u(0.46)} ${u(0.61)} L${u(0.64)} ${u(0.4)}" fill="none" stroke="#ffffff" stroke-width="${u(0.08)}" stroke-linecap="round" stroke-linejoin="round"/>`,
    `</svg>`,
    ``,
  ].join("\n");
}

const svgFile = join(root, `data/icons/hicolor/scalable/apps/${ICON_NAME}.svg`);
mkdirSync(dirname(svgFile), { recursive: true });
writeFileSync(svgFile, svg());
console.log(`wrote data/icons/hicolor/scalable/apps/${ICON_NAME}.svg`);

for (const { file, size } of OUTPUTS) {
  const target = join(root, file);
  mkdirSync(dirname(target), { recursive: true });
  writeFileSync(target, encodePng(size, draw(size)));
  console.log(`wrote ${file} (${size}x${size})`);
}
