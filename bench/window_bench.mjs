// Figures of the real window (prints them; needs a display, e.g. under xvfb-run):
//   xvfb-run -a node bench/window_bench.mjs [build/kivo-daily] [starts]
// - cold start: process spawn -> the page's first script, and -> the bootstrap_workspace reply
//   (median of several starts, each with a fresh HOME, the figures page of bench/window/page);
// - memory: proportional set size (PSS) of the application and its WebKit processes together,
//   with the figures page and with the embedded interface loaded;
// - round trips through the command channel: a trivial command, and a 5 MB reply (a test-mode
//   payload, and a real read_workspace_file of a 5 MB document);
// - fonts: what the layout of one new size and weight costs for a list of font families (the
//   fonts page of bench/window/fonts).
// The program runs in its test mode ("--automation") only to read the trace file of time marks.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { memory, readTrace } from "./support/processes.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const binary = path.resolve(process.argv[2] ?? path.join(here, "..", "build", "kivo-daily"));
const starts = Number(process.argv[3] ?? 7);
const page = path.join(here, "window", "page");
const fontsPage = path.join(here, "window", "fonts");
const DBUS_RUN_SESSION = "/usr/bin/dbus-run-session";

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (nanoseconds) => Number(nanoseconds) / 1e6;

async function waitFor(file, predicate, what, ms = 30000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const found = readTrace(file).find(predicate);
    if (found) return found;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

function launch(extraArgs) {
  const home = mkdtempSync(path.join(os.tmpdir(), "kivo-bench-"));
  const runtime = mkdtempSync(path.join(os.tmpdir(), "kivo-bench-run-"));
  const trace = path.join(runtime, "trace.txt");
  const args = [binary, "--automation", "--trace-file", trace, ...extraArgs];
  const command = existsSync(DBUS_RUN_SESSION) ? [DBUS_RUN_SESSION, "--", ...args] : args;
  const spawnedAt = process.hrtime.bigint();  // CLOCK_MONOTONIC, like the trace file
  const child = spawn(command[0], command.slice(1), {
    env: { ...process.env, HOME: home, XDG_RUNTIME_DIR: runtime, XDG_CONFIG_HOME: "", XDG_DATA_HOME: "", XDG_CACHE_HOME: "" },
    detached: true,
    stdio: "ignore",
  });
  const stop = async () => {
    const exited = new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once("exit", resolve)));
    try {
      process.kill(-child.pid, "SIGTERM");
    } catch {
      // Already gone.
    }
    await exited;
    for (const folder of [home, runtime]) rmSync(folder, { recursive: true, force: true, maxRetries: 5 });
  };
  return { child, home, trace, spawnedAt, stop };
}

if (!existsSync(binary)) {
  console.error(`no program at ${binary}; build it first (scripts/build.sh)`);
  process.exit(2);
}

const firstScript = [];
const bootstrapReply = [];
let pageMemory;
let figures;
for (let i = 0; i < starts; i += 1) {
  const run = launch(["--ui-dir", page]);
  try {
    const first = await waitFor(run.trace, (e) => e.label === "mark first-script", "the first script");
    const reply = await waitFor(run.trace, (e) => e.label === "reply bootstrap_workspace", "the bootstrap reply");
    firstScript.push(ms(first.at - run.spawnedAt));
    bootstrapReply.push(ms(reply.at - run.spawnedAt));
    if (i === starts - 1) {
      await waitFor(run.trace, (e) => e.label.startsWith("mark bootstrap-answered"), "the page");
      pageMemory = memory(run.child.pid, /^(kivo-daily|WebKit)/);
      writeFileSync(path.join(run.home, "Documents", "Kivo Daily", "go.md"), "go\n");
      const result = await waitFor(run.trace, (e) => e.label.startsWith("mark result "), "the channel figures", 120000);
      figures = JSON.parse(result.label.slice("mark result ".length));
    }
  } finally {
    await run.stop();
  }
}

// The embedded interface: loaded, bootstrapped, then left a moment to settle before measuring.
let interfaceMemory;
{
  const run = launch([]);
  try {
    await waitFor(run.trace, (e) => e.label === "reply bootstrap_workspace", "the interface's bootstrap", 30000);
    await waitFor(run.trace, (e) => e.label === "load-finished", "the interface's load", 30000);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    interfaceMemory = memory(run.child.pid, /^(kivo-daily|WebKit)/);
  } finally {
    await run.stop();
  }
}

// Fonts: a fresh window each time (faces found once are kept), the median of three.
const fontRuns = [];
for (let i = 0; i < 3; i += 1) {
  const run = launch(["--ui-dir", fontsPage]);
  try {
    const result = await waitFor(run.trace, (e) => e.label.startsWith("mark fonts "), "the font figures");
    fontRuns.push(JSON.parse(result.label.slice("mark fonts ".length)));
  } finally {
    await run.stop();
  }
}

const format = (value) => value.toFixed(1);
const total = (rows) => rows.reduce((sum, row) => sum + row.pss, 0);
const describe = (rows) => rows.map((row) => `${row.name} ${(row.pss / 1024).toFixed(1)}`).join(", ");
console.log(`window figures (${starts} cold starts, ${binary})`);
console.log(`cold start to the page's first script: median ${format(median(firstScript))} ms (min ${format(Math.min(...firstScript))}, max ${format(Math.max(...firstScript))})`);
console.log(`cold start to the bootstrap_workspace reply: median ${format(median(bootstrapReply))} ms (min ${format(Math.min(...bootstrapReply))}, max ${format(Math.max(...bootstrapReply))})`);
console.log(`memory (PSS) with the figures page loaded: ${(total(pageMemory) / 1024).toFixed(1)} MiB [${describe(pageMemory)}]`);
console.log(`memory (PSS) with the embedded interface loaded: ${(total(interfaceMemory) / 1024).toFixed(1)} MiB [${describe(interfaceMemory)}]`);
console.log(`round trip, trivial command (list_workspace_directories, 8 batches of 50 sequential calls): median ${(figures.trivial.median * 1000).toFixed(0)} µs per call (batch min ${(figures.trivial.min * 1000).toFixed(0)}, max ${(figures.trivial.max * 1000).toFixed(0)})`);
console.log(`round trip, 5 MB reply through the channel (5 calls): median ${figures.payload5mb.median.toFixed(1)} ms (min ${figures.payload5mb.min.toFixed(1)}, max ${figures.payload5mb.max.toFixed(1)})`);
console.log(`round trip, read_workspace_file of a 5 MB document (5 calls): median ${figures.read5mb.median.toFixed(1)} ms (min ${figures.read5mb.min.toFixed(1)}, max ${figures.read5mb.max.toFixed(1)})`);
console.log("layout of one new font size and weight, by the list of families (median of 3 windows):");
for (const name of Object.keys(fontRuns[0])) {
  console.log(`  ${name}: ${median(fontRuns.map((run) => run[name])).toFixed(1)} ms`);
}
