// Two real Syncthing instances (Debian's `syncthing`) keeping two folders in step on loopback only:
// every port on 127.0.0.1, global and local discovery, relays, NAT traversal, usage reporting and
// upgrades off, each with its own home in a temporary folder and an API key made for this run.
// Scans are asked for through the REST interface; the folder watcher reports changes after 1 s.
import { spawn, spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { pollUntil } from './poll.mjs';

const BINARY = process.env.KIVO_SYNCTHING ?? 'syncthing';
export const FOLDER_ID = 'kivo-workspace';

/** A reason to skip the tests, or null when Syncthing can run. */
export function syncthingSkipReason() {
  const probe = spawnSync(BINARY, ['--version'], { encoding: 'utf8' });
  return probe.status === 0 ? null : 'syncthing is not installed (scripts/setup.sh installs it)';
}

/** A port that was free a moment ago on 127.0.0.1. */
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** Sets `<name>…</name>` (the first one) in the configuration text. */
function setElement(xml, name, value) {
  const pattern = new RegExp(`<${name}>[^<]*</${name}>`);
  if (!pattern.test(xml)) throw new Error(`config.xml has no <${name}>`);
  return xml.replace(pattern, `<${name}>${value}</${name}>`);
}

/** Generates, configures and starts one instance; answers its REST client and identity. */
async function startInstance(name) {
  const home = await mkdtemp(path.join(os.tmpdir(), `kivo-e2e-syncthing-${name}-`));
  const env = { PATH: process.env.PATH, HOME: home, STNODEFAULTFOLDER: '1', STNOUPGRADE: '1' };
  const generated = spawnSync(BINARY, ['generate', `--home=${home}`, '--no-default-folder', '--skip-port-probing'], {
    env,
    encoding: 'utf8',
  });
  if (generated.status !== 0) throw new Error(`syncthing generate failed: ${generated.stderr}`);
  const guiPort = await freePort();
  const listenPort = await freePort();
  const apiKey = randomBytes(24).toString('hex');
  const configFile = path.join(home, 'config.xml');
  let xml = await readFile(configFile, 'utf8');
  const deviceId = /<device id="([A-Z0-9-]+)"/.exec(xml)[1];
  xml = xml.replace(/(<gui [^>]*>\s*<address>)[^<]*(<\/address>)/, `$1127.0.0.1:${guiPort}$2`);
  xml = setElement(xml, 'apikey', apiKey);
  xml = setElement(xml, 'listenAddress', `tcp://127.0.0.1:${listenPort}`);
  for (const [element, value] of [
    ['globalAnnounceEnabled', 'false'],
    ['localAnnounceEnabled', 'false'],
    ['relaysEnabled', 'false'],
    ['natEnabled', 'false'],
    ['startBrowser', 'false'],
    ['urAccepted', '-1'],
    ['autoUpgradeIntervalH', '0'],
    ['crashReportingEnabled', 'false'],
    ['announceLANAddresses', 'false'],
    // A resumed peer is dialled again at once, not after the default minute.
    ['reconnectionIntervalS', '1'],
  ]) {
    xml = setElement(xml, element, value);
  }
  await writeFile(configFile, xml);

  const child = spawn(BINARY, ['serve', `--home=${home}`, '--no-browser', '--no-restart'], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (chunk) => (output += chunk));
  child.stderr.on('data', (chunk) => (output += chunk));
  const killOnExit = () => child.kill('SIGTERM');
  process.once('exit', killOnExit);

  const origin = `http://127.0.0.1:${guiPort}`;
  const rest = async (method, pathname, body) => {
    const response = await fetch(origin + pathname, {
      method,
      headers: { 'X-API-Key': apiKey, 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`${name} ${method} ${pathname}: ${response.status} ${await response.text()}`);
    const text = await response.text();
    return text ? JSON.parse(text) : null;
  };
  await pollUntil(() => rest('GET', '/rest/system/ping').then(Boolean, () => false), {
    timeoutMs: 30_000,
    what: `syncthing ${name} to answer`,
  }).catch((error) => {
    throw new Error(`${error.message}\n${output}`);
  });
  return {
    name,
    deviceId,
    listenAddress: `tcp://127.0.0.1:${listenPort}`,
    rest,
    output: () => output,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        process.removeListener('exit', killOnExit);
        const exited = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        await exited;
      }
      await rm(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
    },
  };
}

/**
 * Two instances that share one folder: `folders[0]` on the first and `folders[1]` on the second.
 * Answers { a, b, scan(), pause(), resume(), stop() }.
 */
export async function startSyncthingPair(folders) {
  const a = await startInstance('a');
  let b;
  try {
    b = await startInstance('b');
  } catch (error) {
    await a.stop();
    throw error;
  }
  const pair = [a, b];
  for (const [index, self] of pair.entries()) {
    const peer = pair[1 - index];
    await self.rest('POST', '/rest/config/devices', {
      deviceID: peer.deviceId,
      name: peer.name,
      addresses: [peer.listenAddress],
      autoAcceptFolders: false,
    });
    await self.rest('POST', '/rest/config/folders', {
      id: FOLDER_ID,
      label: 'Kivo Daily',
      path: folders[index],
      type: 'sendreceive',
      devices: [{ deviceID: self.deviceId }, { deviceID: peer.deviceId }],
      fsWatcherEnabled: true,
      fsWatcherDelayS: 1,
      rescanIntervalS: 3600,
    });
  }
  const both = (work) => Promise.all(pair.map(work));
  return {
    a,
    b,
    /** Scans the folder on both sides now. */
    scan: () => both((side) => side.rest('POST', `/rest/db/scan?folder=${FOLDER_ID}`)),
    /** Stops the two from talking, so that both sides change files unaware of each other. */
    pause: () => both((side) => side.rest('POST', `/rest/system/pause?device=${pair[1 - pair.indexOf(side)].deviceId}`)),
    resume: () => both((side) => side.rest('POST', `/rest/system/resume?device=${pair[1 - pair.indexOf(side)].deviceId}`)),
    /** Whether the two are connected to each other. */
    connected: async () => {
      const connections = await a.rest('GET', '/rest/system/connections');
      return connections.connections?.[b.deviceId]?.connected === true;
    },
    stop: () => both((side) => side.stop()),
  };
}
