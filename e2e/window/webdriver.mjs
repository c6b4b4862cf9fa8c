// A small client of the W3C WebDriver protocol for driving the real Kivo Daily window through
// WebKitWebDriver (Debian's webkit2gtk-driver). Each Window owns one driver process, one temporary
// HOME and one session; the application runs with "--automation", its test mode.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";

const DRIVER = process.env.KIVO_WEBDRIVER ?? "/usr/bin/WebKitWebDriver";
const DBUS_RUN_SESSION = "/usr/bin/dbus-run-session";
const debug = process.env.KIVO_WINDOW_DEBUG ? (...parts) => console.error(new Date().toISOString(), ...parts) : () => {};

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Page scripts for Window.run: wait for two frames (what was changed is drawn); click the first
// button, tab or link whose accessible name or text is `text` (answers whether there was one).
export const NEXT_FRAMES = `await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;`;
export const clickNamed = (text) => `
  const wanted = ${JSON.stringify(text)};
  const target = [...document.querySelectorAll("button, [role=button], [role=tab], a")].find(
    (element) => element.getAttribute("aria-label") === wanted || element.textContent.trim() === wanted);
  if (!target) return false;
  target.click();
  return true;`;

// Polls `probe` until it returns a value other than undefined/false, or fails after `ms`.
export async function until(probe, ms = 15000, what = "condition") {
  const deadline = Date.now() + ms;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last !== undefined && last !== false && last !== null) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

export class Window {
  // options: { binary, uiDir?, args?: [], env?: {}, prepareHome?: (home) => void }
  static async start(options) {
    // A home given by the caller (another start's) is the caller's to remove.
    const home = options.home ?? mkdtempSync(path.join(os.tmpdir(), "kivo-window-"));
    options.prepareHome?.(home);
    // Services the desktop libraries start on the session bus (portals) keep their files here,
    // away from the temporary HOME.
    const runtime = mkdtempSync(path.join(os.tmpdir(), "kivo-runtime-"));
    const port = await freePort();
    const env = {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: "",
      XDG_DATA_HOME: "",
      XDG_CACHE_HOME: "",
      XDG_RUNTIME_DIR: runtime,
      ...(options.env ?? {}),
    };
    // A private session bus per window, so nothing started on it outlives the test; the whole
    // process group (bus, driver, application, WebKit processes) is stopped by close().
    const driverCommand = [DRIVER, `--port=${port}`, "--host=127.0.0.1"];
    const command = existsSync(DBUS_RUN_SESSION) ? [DBUS_RUN_SESSION, "--", ...driverCommand] : driverCommand;
    const driver = spawn(command[0], command.slice(1), {
      env,
      detached: true,
      stdio: ["ignore", "pipe", "pipe"],
    });
    let driverLog = "";
    driver.stdout.on("data", (chunk) => (driverLog += chunk));
    driver.stderr.on("data", (chunk) => (driverLog += chunk));
    const window = new Window(driver, `http://127.0.0.1:${port}`, home);
    window.runtime = runtime;
    window.keepHome = options.home !== undefined;
    window.driverLog = () => driverLog;
    await until(async () => (await fetch(`${window.base}/status`)).ok, 10000, "WebKitWebDriver");
    const args = ["--automation", ...(options.uiDir ? ["--ui-dir", options.uiDir] : []), ...(options.args ?? [])];
    const created = await window.request("POST", "/session", {
      capabilities: {
        alwaysMatch: {
          browserName: "Kivo Daily",
          "webkitgtk:browserOptions": { binary: options.binary, args },
        },
      },
    });
    window.session = created.sessionId;
    return window;
  }

  constructor(driver, base, home) {
    this.driver = driver;
    this.base = base;
    this.home = home;
    this.session = null;
  }

  async request(method, route, body) {
    debug(method, route);
    const response = await fetch(`${this.base}${route}`, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const reply = await response.json();
    if (!response.ok) {
      const value = reply.value ?? {};
      throw new Error(`WebDriver ${method} ${route}: ${value.error} ${value.message}`);
    }
    return reply.value;
  }

  command(method, route, body) {
    return this.request(method, `/session/${this.session}${route}`, body);
  }

  // Runs `body` as the body of an async function in the page; `args` arrive as `args`.
  async run(body, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      const args = Array.from(arguments).slice(0, -1);
      (async () => { ${body} })().then(
        (value) => done({ ok: true, value }),
        (error) => done({ ok: false, error: typeof error === "string" ? error : String(error && error.stack || error) }));`;
    const result = await this.command("POST", "/execute/async", { script, args });
    if (!result.ok) throw new Error(`page script failed: ${result.error}`);
    return result.value;
  }

  // Sends one test request through the page's channel (test mode only).
  testControl(request) {
    return this.run(
      `const text = await window.webkit.messageHandlers.kivo.postMessage(JSON.stringify(args[0]));
       const envelope = JSON.parse(text);
       if (!envelope.ok) throw envelope.error;
       return envelope.value;`,
      { kind: "test", ...request });
  }

  url() {
    return this.command("GET", "/url");
  }

  navigate(url) {
    return this.command("POST", "/url", { url });
  }

  async find(css) {
    const found = await this.command("POST", "/element", { using: "css selector", value: css });
    return Object.values(found)[0];
  }

  async click(css) {
    const element = await this.find(css);
    await this.command("POST", `/element/${element}/click`, {});
  }

  // Clicks the element with a modifier key held ("\uE009" Control, "\uE008" Shift).
  async clickWith(css, key) {
    const element = await this.find(css);
    const origin = { "element-6066-11e4-a52e-4f735466cecf": element };
    await this.command("POST", "/actions", {
      actions: [
        { type: "key", id: "keyboard", actions: [{ type: "keyDown", value: key }, { type: "pause" }, { type: "pause" }, { type: "keyUp", value: key }] },
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [
            { type: "pointerMove", origin, x: 0, y: 0 },
            { type: "pointerDown", button: 0 },
            { type: "pointerUp", button: 0 },
            { type: "pause" },
          ],
        },
      ],
    });
    await this.command("DELETE", "/actions");
  }

  // The driver's screenshot waits for the web view to draw anew, which a page where nothing moves
  // never does; a one-pixel element changes every frame while the screenshot is taken.
  async screenshot() {
    await this.run(`
      const dot = document.createElement("div");
      dot.id = "kivo-screenshot-repaint";
      dot.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none";
      document.body.append(dot);
      let step = 0;
      const next = () => {
        if (!dot.isConnected) return;
        dot.style.backgroundColor = step++ % 2 ? "transparent" : "rgba(0, 0, 0, 0.01)";
        requestAnimationFrame(next);
      };
      requestAnimationFrame(next);
      return true;`);
    try {
      return Buffer.from(await this.command("GET", "/screenshot"), "base64");
    } finally {
      await this.run(`document.getElementById("kivo-screenshot-repaint")?.remove(); return true;`).catch(() => {});
    }
  }

  /** Stops the program and the driver; the home goes too unless it is kept (`keepHome`). */
  async close({ keepHome = false } = {}) {
    try {
      if (this.session) await this.request("DELETE", `/session/${this.session}`);
    } catch {
      // The application may already be gone; the driver is stopped below either way.
    }
    debug("stopping the driver");
    const exited = new Promise((resolve) => {
      if (this.driver.exitCode !== null || this.driver.signalCode !== null) resolve();
      else this.driver.once("exit", resolve);
    });
    try {
      process.kill(-this.driver.pid, "SIGTERM");
    } catch {
      // Already gone.
    }
    await exited;
    debug("driver stopped");
    for (const folder of this.keepHome || keepHome ? [this.runtime] : [this.home, this.runtime]) {
      try {
        rmSync(folder, { recursive: true, force: true, maxRetries: 5 });
      } catch (error) {
        console.error(`could not remove ${folder}: ${error.message}`);
      }
    }
  }
}
