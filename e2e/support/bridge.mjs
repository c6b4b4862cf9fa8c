// Starts the loopback test bridge (the real back end) against a temporary home folder.
import { spawn } from 'node:child_process';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { distDir, findBridgeBinary } from './paths.mjs';

const READY_TIMEOUT_MS = 20_000;

/** Answers a reason to skip desktop tests, or null when the bridge can run. */
export function bridgeSkipReason() {
  return findBridgeBinary()
    ? null
    : 'kivo-daily-bridge is not built (looked for build*/kivo-daily-bridge and $KIVO_BRIDGE); build the default target first';
}

/** A fresh temporary home with XDG folders inside it. */
export async function makeHome() {
  const home = await mkdtemp(path.join(os.tmpdir(), 'kivo-e2e-home-'));
  await mkdir(path.join(home, '.config'), { recursive: true });
  return {
    home,
    configDir: path.join(home, '.config', 'app.kivodaily.desktop'),
    defaultWorkspace: path.join(home, 'Documents', 'Kivo Daily'),
    // Test hooks run in the order they were added, so the home may go while the bridge and the page
    // still finish a save into it: retry while a folder fills again under the removal, and never
    // fail the hook (a failed hook skips the ones after it, which stop the bridge and the browser).
    remove: () =>
      rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }).catch((error) =>
        console.error(`could not remove ${home}: ${error.message}`),
      ),
  };
}

/**
 * Runs `kivo-daily-bridge --ui dist --port 0` (or another interface folder) with HOME and the XDG folders in `home` and waits for
 * its KIVO_BRIDGE_URL line. Answers { url, origin, token, post, get, stop }.
 */
export async function startBridge(home, { uiDir = distDir } = {}) {
  const binary = findBridgeBinary();
  if (!binary) throw new Error(bridgeSkipReason());
  const child = spawn(binary, ['--ui', uiDir, '--port', '0'], {
    env: {
      PATH: process.env.PATH,
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, '.config'),
      XDG_DATA_HOME: path.join(home, '.local', 'share'),
      XDG_CACHE_HOME: path.join(home, '.cache'),
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  // A test process that dies early must not leave a back end running.
  const killOnExit = () => child.kill('SIGTERM');
  process.once('exit', killOnExit);
  let output = '';
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGTERM');
      reject(new Error(`kivo-daily-bridge printed no URL within ${READY_TIMEOUT_MS} ms. Output:\n${output}`));
    }, READY_TIMEOUT_MS);
    const onData = (chunk) => {
      output += chunk.toString();
      const match = /KIVO_BRIDGE_URL=(\S+)/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', (chunk) => {
      output += chunk.toString();
    });
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`kivo-daily-bridge exited (${code ?? signal}) before it was ready. Output:\n${output}`));
    });
  });
  const parsed = new URL(url);
  const token = parsed.searchParams.get('token');
  const headers = { 'X-Kivo-Token': token, 'content-type': 'application/json' };
  return {
    url,
    origin: parsed.origin,
    token,
    output: () => output,
    async post(pathname, body) {
      const response = await fetch(parsed.origin + pathname, { method: 'POST', headers, body: JSON.stringify(body) });
      return { status: response.status, body: await response.json().catch(() => null) };
    },
    async get(pathname) {
      const response = await fetch(parsed.origin + pathname, { headers });
      return { status: response.status, body: await response.json().catch(() => null) };
    },
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      process.removeListener('exit', killOnExit);
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await exited;
    },
  };
}
