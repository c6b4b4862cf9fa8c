// Builds the page when dist/ has not been built yet; the tests load dist/ as it stands.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { distDir, repoRoot } from './paths.mjs';

if (!existsSync(path.join(distDir, 'index.html'))) {
  const result = spawnSync('npm', ['run', 'build'], { cwd: repoRoot, stdio: 'inherit' });
  process.exit(result.status ?? 1);
}
