// Locations the end-to-end tests share.
import { existsSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const distDir = path.join(repoRoot, 'dist');
export const artifactsDir = path.join(repoRoot, 'e2e', 'artifacts');
export const chromiumPath = process.env.KIVO_CHROMIUM ?? '/usr/bin/chromium';

/**
 * The loopback test bridge built from this tree: KIVO_BRIDGE when set, else build/, else the most
 * recently built copy in any build* folder. Null when none exists.
 */
export function findBridgeBinary() {
  if (process.env.KIVO_BRIDGE) return existsSync(process.env.KIVO_BRIDGE) ? process.env.KIVO_BRIDGE : null;
  const preferred = path.join(repoRoot, 'build', 'kivo-daily-bridge');
  if (existsSync(preferred)) return preferred;
  const candidates = readdirSync(repoRoot)
    .filter((name) => name.startsWith('build'))
    .map((name) => path.join(repoRoot, name, 'kivo-daily-bridge'))
    .filter((file) => existsSync(file))
    .sort((a, b) => statSync(b).mtimeMs - statSync(a).mtimeMs);
  return candidates[0] ?? null;
}
