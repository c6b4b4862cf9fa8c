// The loads page of bench/startup_bench.mjs, served with --ui-dir in the test mode: after
// bootstrap_workspace it makes the interface's three start-up loads together, as the interface
// does (the replies arrive parsed, through the same channel and page script), several times, and
// marks the times and reply sizes in the trace file.
const shell = window.__KIVO_SHELL__;
const control = async (request) => {
  const envelope = JSON.parse(await window.webkit.messageHandlers.kivo.postMessage(JSON.stringify({ kind: "test", ...request })));
  if (!envelope.ok) throw envelope.error;
  return envelope.value;
};
const mark = (label) => control({ action: "mark", label });
const rounds = 5;

const status = await shell.invoke("bootstrap_workspace");
await mark(`bootstrap-answered ${status.state}`);
const times = [];
let sizes = null;
for (let round = 0; round < rounds; round += 1) {
  const start = performance.now();
  const replies = await Promise.all([
    shell.invoke("load_workspace_snapshot"),
    shell.invoke("list_workspace_files"),
    shell.invoke("list_workspace_directories"),
  ]);
  times.push(performance.now() - start);
  // Sizes as JSON text, after the timing: what crossed the channel.
  if (sizes === null) sizes = replies.map((reply) => JSON.stringify(reply).length);
}
await mark(`loads ${JSON.stringify({ state: status.state, times, sizes })}`);
