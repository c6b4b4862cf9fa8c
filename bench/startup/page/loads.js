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

// Frame times while a long list scrolls: the next animation frame after each step of 40 px.
const list = document.createElement("div");
list.style.cssText = "height: 700px; overflow: auto; font: 14px sans-serif";
const rows = [];
for (let row = 0; row < 8000; row += 1) rows.push(`<div style="padding: 4px 8px; border-bottom: 1px solid #ddd">Row ${row}: a line of text like a document's name in a long list</div>`);
list.innerHTML = rows.join("");
document.body.append(list);
const frames = await new Promise((resolve) => {
  const deltas = [];
  let last = null;
  const step = (now) => {
    if (last !== null) deltas.push(now - last);
    last = now;
    if (deltas.length >= 180) return resolve(deltas);
    list.scrollTop += 40;
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
});
await mark(`loads ${JSON.stringify({ state: status.state, times, sizes, frames })}`);
