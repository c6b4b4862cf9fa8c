// Homes for the benchmarks that open the program: one whose default Workspace has been made (by the
// bridge's bootstrap command), and copies of one for each window or page.
import { cpSync } from 'node:fs';
import path from 'node:path';
import { makeHome, startBridge } from '../../e2e/support/bridge.mjs';

/** A new home whose default Workspace is made and ready (the bridge from KIVO_BRIDGE, else `bridgeBinary`). */
export async function bootstrappedHome(bridgeBinary) {
  const home = await makeHome();
  process.env.KIVO_BRIDGE ??= bridgeBinary;
  const bridge = await startBridge(home.home);
  const boot = await bridge.post('/invoke/bootstrap_workspace', {});
  await bridge.stop();
  if (!boot.body?.ok || boot.body.value.state !== 'ready') throw new Error(`bootstrap: ${JSON.stringify(boot.body)}`);
  return home;
}

/** Copies the Workspace and the settings of the home folder `template` into the home folder `into`. */
export function copyHome(template, into) {
  for (const folder of ['Documents', '.config']) {
    cpSync(path.join(template, folder), path.join(into, folder), { recursive: true });
  }
}
