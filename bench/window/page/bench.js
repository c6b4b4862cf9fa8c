// The figures page of bench/window_bench.mjs, served with --ui-dir in the test mode. It marks its
// first script and the bootstrap_workspace reply in the trace file, waits until the bench has read
// the memory figures (the bench writes "go.md" into the Workspace), then times the channel.
const shell = window.__KIVO_SHELL__;
const control = async (request) => {
  const envelope = JSON.parse(await window.webkit.messageHandlers.kivo.postMessage(JSON.stringify({ kind: "test", ...request })));
  if (!envelope.ok) throw envelope.error;
  return envelope.value;
};
const mark = (label) => control({ action: "mark", label });
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const time = async (count, run) => {
  const samples = [];
  for (let i = 0; i < count; i += 1) {
    const start = performance.now();
    await run();
    samples.push(performance.now() - start);
  }
  return { median: median(samples), min: Math.min(...samples), max: Math.max(...samples) };
};

await mark("first-script");
const status = await shell.invoke("bootstrap_workspace");
await mark(`bootstrap-answered ${status.state}`);

for (;;) {
  try {
    await shell.invoke("read_workspace_file", { relativePath: "go.md" });
    break;
  } catch {
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

const results = {};
// The page's clock is coarse (about 1 ms): time batches of 50 sequential calls.
results.trivial = await time(8, async () => {
  for (let i = 0; i < 50; i += 1) await shell.invoke("list_workspace_directories");
});
for (const key of ["median", "min", "max"]) results.trivial[key] /= 50;
const big = "x".repeat(5 * 1024 * 1024);
results.payload5mb = await time(5, async () => {
  const value = await control({ action: "payload", size: big.length });
  if (value.length !== big.length) throw new Error("short payload");
});
await shell.invoke("save_workspace_file", { relativePath: "big.md", content: big, expectedRevision: null, force: false });
results.read5mb = await time(5, async () => {
  const file = await shell.invoke("read_workspace_file", { relativePath: "big.md" });
  if (file.content.length !== big.length) throw new Error("short read");
});
await mark(`result ${JSON.stringify(results)}`);
