// Start-up and memory of the real window against a native peer, Zim Desktop Wiki, side by side
// (prints figures; needs a display, e.g. under xvfb-run, and Zim: scripts/bench-setup.sh, which
// this script runs itself when Zim is missing):
//   xvfb-run -a node bench/startup_bench.mjs [build/kivo-daily] [starts] [memory samples]
// (defaults: build/kivo-daily, 7 starts, 3 memory samples)
// KIVO_STARTUP_COMPARE=OTHER/kivo-daily adds that build's two cases to the same rounds (e.g. the
// build before a change), so both are measured in the same minutes of a busy machine;
// KIVO_STARTUP_SETTLE_S sets when memory is read after ready (default 30 s).
//
// Six cases, started in turn and alternating their order every round so that a busy machine
// slows each the same: Kivo on the corpus Workspace (3,650 daily notes ending today, 10,000
// documents in 500 folders, 300 tasks), Kivo on an empty Workspace, Zim on a notebook of the same
// pages (journal pages and documents as Zim pages), Zim on an empty notebook, Kivo on the corpus's
// documents and tasks without its daily notes (what memory owes to the notes), and the same program
// showing a static page without script (bench/startup/static: the window's engine alone). Every case
// keeps its home folder across starts (settings, caches, Zim's index), as an installed program would;
// one warm-up round is not counted.
// - start to a ready interface: Kivo, process spawn -> the frame after the main layout appeared
//   (after start-up loaded the Workspace); Zim, spawn -> its window mapped. Also, for both, spawn ->
//   the first top-level window mapped, and Kivo's timeline from its trace file.
// - memory: proportional set size (PSS) of the application and all its WebKit processes 30 s after
//   ready, and of the application's own process.
// - the start-up load (load_workspace_start) through the window's channel, parsed in the page
//   (bench/startup/page), against the in-process floor: `find` over the Workspace (walk + stat) plus
//   reading every daily note once; also the three loads an earlier start-up made together
//   (load_workspace_snapshot, list_workspace_files, list_workspace_directories).
// The program runs in its test mode ("--automation") only to write the trace file of time marks.
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";
import { memory, readTrace } from "./support/processes.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.join(here, "..");
const binary = path.resolve(process.argv[2] ?? path.join(root, "build", "kivo-daily"));
const starts = Number(process.argv[3] ?? 7);
const memorySamples = Math.min(starts, Number(process.argv[4] ?? 3));
const corpusTool = path.join(path.dirname(binary), "startup_corpus_bench");
const loadsPage = path.join(here, "startup", "page");
const floorPage = path.join(here, "startup", "static");
const DBUS_RUN_SESSION = "/usr/bin/dbus-run-session";
const ZIM = "/usr/bin/zim";
const SETTLE_MS = Number(process.env.KIVO_STARTUP_SETTLE_S ?? 30) * 1000;
const compareBinary = process.env.KIVO_STARTUP_COMPARE ? path.resolve(process.env.KIVO_STARTUP_COMPARE) : null;
const NOTES = 3650;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (nanoseconds) => Number(nanoseconds) / 1e6;
const sleep = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));
const loadAverage = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

for (const [file, hint] of [
  [binary, "build it first (scripts/build.sh)"],
  ...(compareBinary ? [[compareBinary, "KIVO_STARTUP_COMPARE names no program"]] : []),
  [corpusTool, "build the benchmarks first (scripts/build.sh)"],
]) {
  if (!existsSync(file)) {
    console.error(`no program at ${file}; ${hint}`);
    process.exit(2);
  }
}
if (!existsSync(ZIM)) {
  const setup = spawnSync(path.join(root, "scripts", "bench-setup.sh"), { stdio: "inherit" });
  if (setup.status !== 0 || !existsSync(ZIM)) {
    console.error("Zim is missing and scripts/bench-setup.sh could not install it (run it as root)");
    process.exit(2);
  }
}
if (!process.env.DISPLAY) {
  console.error("no display: run under xvfb-run -a");
  process.exit(2);
}

// ---- Top-level windows mapped on the display ---------------------------------------------------
// xev reports every window mapped below the root window (there is no window manager under Xvfb).
const maps = [];
const xev = spawn("stdbuf", ["-oL", "xev", "-root", "-event", "substructure"], { stdio: ["ignore", "pipe", "ignore"] });
{
  let pending = false;
  readline.createInterface({ input: xev.stdout }).on("line", (line) => {
    if (line.startsWith("MapNotify event")) {
      pending = true;
    } else if (pending) {
      pending = false;
      const found = /window (0x[0-9a-f]+), override (YES|NO)/.exec(line);
      if (found && found[2] === "NO") maps.push({ at: process.hrtime.bigint(), window: found[1] });
    }
  });
}

// ---- Processes ----------------------------------------------------------------------------------

async function waitFor(find, what, limit = 120_000) {
  const deadline = Date.now() + limit;
  for (;;) {
    const found = find();
    if (found) return found;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(5);
  }
}

// The processes of a process group.
function groupMembers(group) {
  const members = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (Number(fields[2]) === group && fields[0] !== "Z") members.push(Number(entry));
    } catch {
      // The process ended meanwhile.
    }
  }
  return members;
}

// What is left running or written when the script ends, also on a failure.
const live = new Set();
let scratch = null;
process.on("exit", () => {
  for (const pid of live) {
    try {
      process.kill(-pid, "SIGKILL");
    } catch {
      // Already gone.
    }
  }
  xev.kill();
  if (scratch) rmSync(scratch, { recursive: true, force: true, maxRetries: 5 });
});

for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => process.exit(130));

function launch(command, env) {
  const runtime = mkdtempSync(path.join(os.tmpdir(), "kivo-startup-run-"));
  const full = existsSync(DBUS_RUN_SESSION) ? [DBUS_RUN_SESSION, "--", ...command(runtime)] : command(runtime);
  const mapsBefore = maps.length;
  const spawnedAt = process.hrtime.bigint(); // CLOCK_MONOTONIC, like the trace file
  const child = spawn(full[0], full.slice(1), {
    env: { ...process.env, ...env, XDG_RUNTIME_DIR: runtime },
    detached: true,
    stdio: "ignore",
  });
  live.add(child.pid);
  const firstMap = () => waitFor(() => maps[mapsBefore], "a window on screen");
  const stop = async () => {
    // The whole process group ends (Zim outlives its bus runner on SIGTERM while it indexes).
    const signal = (name) => {
      try {
        process.kill(-child.pid, name);
      } catch {
        // Already gone.
      }
    };
    signal("SIGTERM");
    const ended = await waitFor(() => groupMembers(child.pid).length === 0, "the processes to end", 3000).catch(() => false);
    if (!ended) {
      signal("SIGKILL");
      await waitFor(() => groupMembers(child.pid).length === 0, "the processes to end", 10_000);
    }
    live.delete(child.pid);
    await sleep(300);
    rmSync(runtime, { recursive: true, force: true, maxRetries: 5 });
  };
  return { child, runtime, spawnedAt, firstMap, stop };
}

// ---- The cases ----------------------------------------------------------------------------------

scratch = mkdtempSync(path.join(os.tmpdir(), "kivo-startup-bench-"));
const pad = (value) => String(value).padStart(2, "0");
const dateKey = (date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
const today = new Date();
const firstDate = dateKey(new Date(today.getFullYear(), today.getMonth(), today.getDate() - (NOTES - 1), 12));

function kivoCase(name, home, program = binary, caseArgs = []) {
  mkdirSync(home, { recursive: true });
  return {
    name,
    kind: "kivo",
    start(extraArgs = caseArgs) {
      let trace;
      const run = launch(
        (runtime) => {
          trace = path.join(runtime, "trace.txt");
          return [program, "--automation", "--trace-file", trace, ...extraArgs];
        },
        { HOME: home, XDG_CONFIG_HOME: "", XDG_DATA_HOME: "", XDG_CACHE_HOME: "" },
      );
      run.trace = () => readTrace(trace);
      run.mark = (label) => waitFor(() => run.trace().find((entry) => entry.label === label), label);
      run.ready = async () => (await run.mark("mark main-layout-painted")).at;
      return run;
    },
  };
}

function zimCase(name, home, notebook) {
  const env = {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, ".config"),
    XDG_DATA_HOME: path.join(home, ".local", "share"),
    XDG_CACHE_HOME: path.join(home, ".cache"),
  };
  mkdirSync(home, { recursive: true });
  return {
    name,
    kind: "zim",
    env,
    notebook,
    start() {
      const run = launch(() => [ZIM, "--standalone", notebook], env);
      run.ready = async () => (await run.firstMap()).at;
      return run;
    },
  };
}

// Markdown to Zim's wiki text, for the same pages in the peer: headings, checkboxes; wiki links
// are written alike.
function zimPage(title, markdown) {
  const body = markdown
    .split("\n")
    .map((line) => {
      const heading = /^(#{1,5}) (.*)$/.exec(line);
      if (heading) {
        const marks = "=".repeat(7 - heading[1].length);
        return `${marks} ${heading[2]} ${marks}`;
      }
      return line.replace(/^- \[x\] /, "[*] ").replace(/^- \[ \] /, "[ ] ").replace(/^- /, "* ");
    })
    .join("\n");
  return `Content-Type: text/x-zim-wiki\nWiki-Format: zim 0.6\nCreation-Date: ${firstDate}T12:00:00+00:00\n\n${body.startsWith("======") ? "" : `====== ${title} ======\n\n`}${body}`;
}

function writeNotebook(notebook, workspace) {
  mkdirSync(notebook, { recursive: true });
  writeFileSync(
    path.join(notebook, "notebook.zim"),
    "[Notebook]\nversion=0.4\nname=Kivo Daily\ninterwiki=\nhome=Home\nicon=\ndocument_root=\nshared=True\nendofline=unix\ndisable_trash=False\nprofile=\n",
  );
  writeFileSync(path.join(notebook, "Home.txt"), zimPage("Home", "# Home\n"));
  if (!workspace) return 0;
  let pages = 0;
  const walk = (relative) => {
    for (const entry of readdirSync(path.join(workspace, relative), { withFileTypes: true })) {
      if (entry.name.startsWith(".")) continue;
      const child = relative ? `${relative}/${entry.name}` : entry.name;
      if (entry.isDirectory()) {
        walk(child);
        continue;
      }
      if (!/\.(md|txt)$/.test(entry.name)) continue;
      const text = readFileSync(path.join(workspace, child), "utf8");
      const daily = /^Daily\/(\d{4})\/(\d{2})\/\d{4}-\d{2}-(\d{2})\.md$/.exec(child);
      // Journal pages as Zim's journal keeps them (Journal:YYYY:MM:DD); documents under the same
      // folders, with Zim's file names (spaces as underscores).
      const target = daily
        ? `Journal/${daily[1]}/${daily[2]}/${daily[3]}.txt`
        : child.replace(/ /g, "_").replace(/\.(md|txt)$/, ".txt");
      mkdirSync(path.dirname(path.join(notebook, target)), { recursive: true });
      writeFileSync(path.join(notebook, target), zimPage(path.basename(child).replace(/\.(md|txt)$/, ""), text));
      pages += 1;
    }
  };
  walk("");
  return pages;
}

const kivoHomeLarge = path.join(scratch, "kivo-large");
const workspace = path.join(kivoHomeLarge, "Documents", "Kivo Daily");
const compareHomeLarge = path.join(scratch, "compare-large");
// Zim's notebooks and homes are kept between runs of this script (below ~/.cache): Zim's first
// index of 13,650 pages takes minutes on a busy machine. They are made again for a new day.
const peerParent = path.join(os.homedir(), ".cache", "kivo-startup-bench");
const peerRoot = path.join(peerParent, `zim-${firstDate}-${NOTES}`);
const kivoHomeDocuments = path.join(scratch, "kivo-documents");
const corpora = [
  [workspace, NOTES],
  [path.join(kivoHomeDocuments, "Documents", "Kivo Daily"), 0],
  ...(compareBinary ? [[path.join(compareHomeLarge, "Documents", "Kivo Daily"), NOTES]] : []),
];
for (const [target, notes] of corpora) {
  const started = Date.now();
  const written = spawnSync(corpusTool, ["write", target, firstDate, String(notes), "10000", "500", "300"], { encoding: "utf8" });
  if (written.status !== 0) throw new Error(`the corpus: ${written.stderr}`);
  const corpus = JSON.parse(written.stdout);
  console.log(
    `corpus: ${corpus.notes} daily notes, ${corpus.documents} documents in ${corpus.folders} folders, ${corpus.tasks} tasks, ` +
      `${(corpus.bytes / 1e6).toFixed(1)} MB, made in ${((Date.now() - started) / 1000).toFixed(1)} s`,
  );
}

const cases = {
  kivoLarge: kivoCase("Kivo, large Workspace", kivoHomeLarge),
  zimLarge: zimCase("Zim, same pages", path.join(peerRoot, "large", "home"), path.join(peerRoot, "large", "notebook")),
  kivoEmpty: kivoCase("Kivo, empty Workspace", path.join(scratch, "kivo-empty")),
  zimEmpty: zimCase("Zim, empty notebook", path.join(peerRoot, "empty", "home"), path.join(peerRoot, "empty", "notebook")),
  // The same documents and tasks without a daily note: what the large Workspace's memory owes to them.
  kivoDocuments: kivoCase("Kivo, no daily notes", kivoHomeDocuments),
  // The window's engine alone: the same program showing a static page with no script, ready when
  // it is painted, as the interface's main layout is.
  engineFloor: kivoCase("Window, static page", path.join(scratch, "engine-floor"), binary, ["--ui-dir", floorPage]),
};
if (compareBinary) {
  cases.compareLarge = kivoCase("Compared, large", compareHomeLarge, compareBinary);
  cases.compareEmpty = kivoCase("Compared, empty", path.join(scratch, "compare-empty"), compareBinary);
}

if (existsSync(path.join(peerRoot, "made"))) {
  console.log(`Zim notebooks and index from an earlier run: ${peerRoot}`);
} else {
  if (existsSync(peerParent)) {
    for (const old of readdirSync(peerParent)) {
      if (old !== path.basename(peerRoot)) rmSync(path.join(peerParent, old), { recursive: true, force: true });
    }
  }
  const pages = writeNotebook(cases.zimLarge.notebook, workspace);
  writeNotebook(cases.zimEmpty.notebook, null);
  // Zim's index of each notebook, made once as a user's earlier sessions would have.
  for (const peer of [cases.zimLarge, cases.zimEmpty]) {
    const started = Date.now();
    const indexed = spawnSync(ZIM, ["--index", peer.notebook], { env: { ...process.env, ...peer.env }, stdio: "ignore" });
    if (indexed.status !== 0) throw new Error(`zim --index ended with status ${indexed.status}`);
    console.log(`${peer.name}: ${peer === cases.zimLarge ? pages : 1} pages, index made in ${((Date.now() - started) / 1000).toFixed(1)} s`);
  }
  writeFileSync(path.join(peerRoot, "made"), "");
}

// ---- Starts -------------------------------------------------------------------------------------

const results = Object.fromEntries(Object.keys(cases).map((key) => [key, { ready: [], mapped: [], memory: [], timeline: [], loads: [] }]));
const TIMELINE = [
  ["start", "program started"],
  ["display-open", "display open"],
  ["application-startup", "application registered"],
  ["page-load-started", "page load started"],
  ["spell-checking-set", "spell checking set"],
  ["window-shown", "window shown (trace)"],
  ["mark document-start", "page's first script"],
  ["load-finished", "page loaded"],
  ["mark dom-content-loaded", "page's scripts ran"],
  ["mark first-render", "interface's first render"],
  ["first-message", "first command"],
  ["early-answers-made", "answers made at start ready"],
  ["request bootstrap_workspace", "bootstrap_workspace asked"],
  ["reply bootstrap_workspace", "bootstrap_workspace answered"],
  ["request load_workspace_start", "start-up load asked"],
  ["reply load_workspace_start", "load_workspace_start answered"],
  ["request load_workspace_snapshot", "start-up loads asked"],
  ["reply load_workspace_snapshot", "load_workspace_snapshot answered"],
  ["reply list_workspace_files", "list_workspace_files answered"],
  ["reply list_workspace_directories", "list_workspace_directories answered"],
  ["mark main-layout", "main layout in the page"],
  ["mark main-layout-painted", "main layout painted"],
];

async function measure(key, counted, withMemory) {
  const run = cases[key].start();
  try {
    const readyAt = await run.ready();
    const mapped = await run.firstMap();
    if (!counted) return;
    const result = results[key];
    result.ready.push(ms(readyAt - run.spawnedAt));
    result.mapped.push(ms(mapped.at - run.spawnedAt));
    if (run.trace) {
      const entries = run.trace();
      const at = {};
      for (const [label] of TIMELINE) {
        const found = entries.find((entry) => entry.label === label);
        if (found) at[label] = ms(found.at - run.spawnedAt);
      }
      result.timeline.push(at);
    }
    if (withMemory) {
      await sleep(Math.max(0, SETTLE_MS - ms(process.hrtime.bigint() - readyAt)));
      result.memory.push({ rows: memory(run.child.pid, /^(kivo-daily|WebKit|zim)/), load: loadAverage() });
    }
  } finally {
    await run.stop();
  }
}

console.log(`load average before the starts: ${loadAverage()}`);
const order = compareBinary
  ? ["kivoLarge", "compareLarge", "zimLarge", "kivoEmpty", "compareEmpty", "zimEmpty", "kivoDocuments", "engineFloor"]
  : ["kivoLarge", "zimLarge", "kivoEmpty", "zimEmpty", "kivoDocuments", "engineFloor"];
if (compareBinary) console.log(`compared build: ${compareBinary}`);
for (let round = 0; round <= starts; round += 1) {
  const counted = round > 0;
  const turn = round % 2 === 0 ? order : [...order].reverse();
  for (const key of turn) await measure(key, counted, counted && round <= memorySamples);
}

// The start-up loads through the window's channel, then the in-process floor, alternately.
const loadsRuns = [];
const floorRuns = [];
for (let round = 0; round < 3; round += 1) {
  const run = cases.kivoLarge.start(["--ui-dir", loadsPage]);
  try {
    const found = await waitFor(() => run.trace().find((entry) => entry.label.startsWith("mark loads ")), "the loads page");
    const figures = JSON.parse(found.label.slice("mark loads ".length));
    if (figures.state !== "ready") throw new Error(`the large Workspace is not ready: ${figures.state}`);
    loadsRuns.push(figures);
  } finally {
    await run.stop();
  }
  const floor = spawnSync(corpusTool, ["floor", workspace, "5"], { encoding: "utf8" });
  if (floor.status !== 0) throw new Error(`the floor: ${floor.stderr}`);
  floorRuns.push(JSON.parse(floor.stdout));
}
const loadAfter = loadAverage();

// ---- Figures ------------------------------------------------------------------------------------

const f0 = (value) => value.toFixed(0);
const mib = (kib) => (kib / 1024).toFixed(1);
const spread = (values) => `median ${f0(median(values))} ms (min ${f0(Math.min(...values))}, max ${f0(Math.max(...values))})`;
console.log(`\nstartup figures (${starts} starts of each, ${memorySamples} with memory; ${binary}; load average after: ${loadAfter})`);
console.log("start to a ready interface (Kivo: main layout painted after start-up loaded the Workspace; Zim: its window shown):");
for (const key of order) console.log(`  ${cases[key].name.padEnd(24)} ${spread(results[key].ready)}`);
const zimReady = median(results.zimLarge.ready);
console.log(`  ratio to Zim (same pages): large ${(median(results.kivoLarge.ready) / zimReady).toFixed(2)}, empty ${(median(results.kivoEmpty.ready) / zimReady).toFixed(2)} (goal: large <= 1.00)`);
console.log(
  `  the window's engine alone (a static page painted): ${(median(results.engineFloor.ready) / zimReady).toFixed(2)} x Zim; ` +
    `Kivo's own share, large ${f0(median(results.kivoLarge.ready) - median(results.engineFloor.ready))} ms, ` +
    `empty ${f0(median(results.kivoEmpty.ready) - median(results.engineFloor.ready))} ms`,
);
if (compareBinary) {
  console.log(`  compared build, ratio to Zim: large ${(median(results.compareLarge.ready) / zimReady).toFixed(2)}, empty ${(median(results.compareEmpty.ready) / zimReady).toFixed(2)}`);
}
console.log("first window on screen (mapped on the display):");
for (const key of order) console.log(`  ${cases[key].name.padEnd(24)} ${spread(results[key].mapped)}`);
for (const key of order.filter((name) => cases[name].kind === "kivo")) {
  console.log(`timeline, ${cases[key].name} (median ms after spawn):`);
  for (const [label, description] of TIMELINE) {
    const values = results[key].timeline.map((at) => at[label]).filter((value) => value !== undefined);
    if (values.length) console.log(`  ${f0(median(values)).padStart(6)}  ${description}`);
  }
}

console.log(`memory, PSS ${SETTLE_MS / 1000} s after ready (median of ${memorySamples}; MiB):`);
const total = (rows) => rows.reduce((sum, row) => sum + row.pss, 0);
const own = (rows) => total(rows.filter((row) => /^(kivo-daily|zim)/.test(row.name)));
const byName = (samples) => {
  const names = [...new Set(samples.flatMap((sample) => sample.rows.map((row) => row.name)))];
  return names.map((name) => `${name} ${mib(median(samples.map((sample) => total(sample.rows.filter((row) => row.name === name)))))}`).join(", ");
};
for (const key of order) {
  const samples = results[key].memory;
  console.log(
    `  ${cases[key].name.padEnd(24)} all ${mib(median(samples.map((s) => total(s.rows))))}, own process ${mib(median(samples.map((s) => own(s.rows))))} [${byName(samples)}] (load ${samples.map((s) => s.load.split(" ")[0]).join(", ")})`,
  );
}
const allLarge = median(results.kivoLarge.memory.map((s) => total(s.rows)));
console.log(`  ratio to Zim (same pages): ${(allLarge / median(results.zimLarge.memory.map((s) => total(s.rows)))).toFixed(2)}; goal: all <= 150 MiB`);
console.log(`  the window's engine alone (a static page): ${mib(median(results.engineFloor.memory.map((s) => total(s.rows))))} MiB; goal: all <= 150 MiB`);
const perProcess = (key) => {
  const samples = results[key].memory;
  const names = [...new Set(samples.flatMap((sample) => sample.rows.map((row) => row.name)))];
  return Object.fromEntries(names.map((name) => [name, median(samples.map((sample) => total(sample.rows.filter((row) => row.name === name))))]));
};
{
  const large = perProcess("kivoLarge");
  const documents = perProcess("kivoDocuments");
  const parts = Object.keys(large).map((name) => `${name} ${mib(large[name] - (documents[name] ?? 0))}`);
  console.log(`  what ${NOTES} daily notes add, large - no daily notes: ${parts.join(", ")} MiB (goal: nothing grows with the daily notes)`);
}
console.log(`  the app's own process, large - empty Workspace: ${mib(median(results.kivoLarge.memory.map((s) => own(s.rows))) - median(results.kivoEmpty.memory.map((s) => own(s.rows))))} MiB`);
// PSS splits a shared library's pages among every process that maps it, so it falls while other
// WebKit programs run on the machine (and private memory rises when none does); anonymous memory
// is the programs' own.
console.log(`memory, anonymous ${SETTLE_MS / 1000} s after ready (median; MiB):`);
const anonymousTotal = (rows) => rows.reduce((sum, row) => sum + row.anonymous, 0);
for (const key of order) {
  const samples = results[key].memory;
  const names = [...new Set(samples.flatMap((sample) => sample.rows.map((row) => row.name)))];
  const parts = names.map((name) => `${name} ${mib(median(samples.map((sample) => anonymousTotal(sample.rows.filter((row) => row.name === name)))))}`);
  console.log(`  ${cases[key].name.padEnd(24)} all ${mib(median(samples.map((s) => anonymousTotal(s.rows))))} [${parts.join(", ")}]`);
}

const firstLoads = loadsRuns.map((run) => run.times[0]);
const laterLoads = loadsRuns.flatMap((run) => run.times.slice(1));
const floorMedian = median(floorRuns.map((run) => run.median));
const megabytes = (sizes) => sizes.map((size) => (size / 1e6).toFixed(2)).join(" + ");
console.log(`start-up load through the window's channel (${loadsRuns.length} starts, ${loadsRuns[0].times.length} rounds each; reply ${megabytes(loadsRuns[0].sizes)} MB):`);
// The first round is answered with the load the window made itself at start (from the second start
// on), so it times the channel and the page alone; the later rounds run the command as well.
console.log(`  first round ${f0(median(firstLoads))} ms (the load made at start), later rounds ${f0(median(laterLoads))} ms`);
console.log(`  in-process floor (find + read every daily note once): ${floorMedian.toFixed(1)} ms`);
console.log(`  ratio to the floor: first ${(median(firstLoads) / floorMedian).toFixed(2)}, later ${(median(laterLoads) / floorMedian).toFixed(2)} (goal <= 2.00)`);
const earlierTimes = loadsRuns.flatMap((run) => run.earlier.times);
console.log(
  `  the three loads of an earlier start-up (snapshot with every note, files, folders; replies ${megabytes(loadsRuns[0].earlier.sizes)} MB): ` +
    `median ${f0(median(earlierTimes))} ms, ratio ${(median(earlierTimes) / floorMedian).toFixed(2)}`,
);
const frames = loadsRuns.flatMap((run) => run.frames);
const percentile = (values, fraction) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(fraction * values.length))];
console.log(`frame interval while a list of 8,000 rows scrolls 40 px a frame (${frames.length} frames): p50 ${percentile(frames, 0.5).toFixed(1)} ms, p95 ${percentile(frames, 0.95).toFixed(1)} ms, max ${Math.max(...frames).toFixed(1)} ms`);
// The display watcher would keep the script alive; the exit handler ends it and removes the scratch.
process.exit(0);
