// The fonts page of bench/window_bench.mjs, served with --ui-dir in the test mode. For each list of
// font families it draws twelve lines, each in a size and weight not drawn before, and times the
// layout that has to find their faces: what one new size or weight costs with that list.
const channel = window.webkit.messageHandlers.kivo;
const mark = (label) => channel.postMessage(JSON.stringify({ kind: "test", action: "mark", label }));
const families = {
  "the usual list of platform faces": `system-ui, -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, "Helvetica Neue", "Noto Sans", Arial, sans-serif, "Apple Color Emoji", "Segoe UI Emoji", "Segoe UI Symbol", "Noto Color Emoji"`,
  "the interface's sans list": `system-ui, sans-serif, "Apple Color Emoji", "Segoe UI Emoji", "Segoe UI Symbol", "Noto Color Emoji"`,
  "sans-serif alone": `sans-serif`,
  "the usual list of monospace faces": `ui-monospace, SFMono-Regular, Menlo, Monaco, Consolas, "Liberation Mono", "Courier New", monospace`,
  "the interface's monospace list": `ui-monospace, monospace`,
};
const LINES = 12;
const figures = {};
let size = 10;
for (const [name, list] of Object.entries(families)) {
  const block = document.createElement("div");
  for (let i = 0; i < LINES; i += 1) {
    const line = document.createElement("p");
    line.style.font = `${i % 2 ? 600 : 400} ${size + i * 0.25}px ${list}`;
    line.textContent = "Daily note 2026 · ✓ — “quoted” é";
    block.append(line);
  }
  size += 5;
  document.body.append(block);
  const start = performance.now();
  void document.body.offsetHeight;
  figures[name] = (performance.now() - start) / LINES;
}
await mark(`fonts ${JSON.stringify(figures)}`);
