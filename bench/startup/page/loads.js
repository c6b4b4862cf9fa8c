// The loads page of bench/startup_bench.mjs, served with --ui-dir in the test mode: after
// bootstrap_workspace it makes the interface's start-up load (load_workspace_start: the status, the
// file and folder lists from one walk, the board, no note text) several times, as the interface
// does (the reply arrives parsed, through the same channel and page script), then the three loads an
// earlier start-up made together (snapshot with every note, files, folders) for comparison, and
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
// Each load `rounds` times; answers the times and the reply sizes as JSON text (what crossed the
// channel, measured after the timing).
async function timeLoads(commands) {
  const times = [];
  let sizes = null;
  for (let round = 0; round < rounds; round += 1) {
    const start = performance.now();
    const replies = await Promise.all(commands.map((command) => shell.invoke(command)));
    times.push(performance.now() - start);
    if (sizes === null) sizes = replies.map((reply) => JSON.stringify(reply).length);
  }
  return { times, sizes };
}
const { times, sizes } = await timeLoads(["load_workspace_start"]);
const earlier = await timeLoads(["load_workspace_snapshot", "list_workspace_files", "list_workspace_directories"]);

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
await mark(`loads ${JSON.stringify({ state: status.state, times, sizes, earlier, frames })}`);
