// The program as a user installs it (run by CTest as "desktop_package"):
//   KIVO_APP_BINARY  the built kivo-daily
//   KIVO_BUILD_DIR   its build folder (cmake --install and cpack read it)
// The command-line checks need no display; the single-instance check starts an Xvfb display of its own.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";

import { startDisplay } from "../support/display.mjs";
import { pollUntil } from "../support/poll.mjs";

const binary = process.env.KIVO_APP_BINARY;
const buildDir = process.env.KIVO_BUILD_DIR;
if (!binary || !buildDir) throw new Error("KIVO_APP_BINARY and KIVO_BUILD_DIR must be set");

const temps = [];
function tempDir(prefix) {
  const dir = mkdtempSync(path.join(os.tmpdir(), prefix));
  temps.push(dir);
  return dir;
}
after(() => {
  for (const dir of temps) rmSync(dir, { recursive: true, force: true });
});

function run(command, args, options = {}) {
  const ran = spawnSync(command, args, { encoding: "utf8", timeout: 300_000, ...options });
  if (ran.error) throw ran.error;
  return ran;
}

/** Every file below `root`, as sorted paths relative to it. */
function listFiles(root) {
  const out = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else out.push(path.relative(root, full));
    }
  };
  walk(root);
  return out.sort();
}

const ICON_SIZES = ["16x16", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256", "512x512"];
const INSTALLED = [
  "bin/kivo-daily",
  "share/applications/app.kivodaily.desktop",
  ...ICON_SIZES.map((size) => `share/icons/hicolor/${size}/apps/app.kivodaily.desktop.png`),
  "share/icons/hicolor/scalable/apps/app.kivodaily.desktop.svg",
  "share/metainfo/app.kivodaily.desktop.metainfo.xml",
].sort();

describe("command line", () => {
  // No display at all: these must answer without opening a window.
  const noDisplay = { ...process.env, DISPLAY: "", WAYLAND_DISPLAY: "" };
  const cases = [
    { args: ["--version"], status: 0, stdout: /^Kivo Daily \d+\.\d+\.\d+\n$/, stderr: /^$/ },
    { args: ["--help"], status: 0, stdout: /^Usage: kivo-daily \[--help\] \[--version\]\n[\s\S]*--version/, stderr: /^$/ },
    { args: ["-h"], status: 0, stdout: /^Usage: kivo-daily/, stderr: /^$/ },
    { args: ["--frobnicate"], status: 2, stdout: /^$/, stderr: /Unknown argument: --frobnicate \(see kivo-daily --help\)/ },
    // Test-only arguments stay refused outside the test mode.
    { args: ["--ui-dir", "/tmp"], status: 2, stdout: /^$/, stderr: /--ui-dir and --trace-file need --automation\./ },
  ];
  for (const c of cases) {
    test(`kivo-daily ${c.args.join(" ")}`, () => {
      const home = tempDir("kivo-cli-");
      const ran = run(binary, c.args, { env: { ...noDisplay, HOME: home }, timeout: 30_000 });
      assert.equal(ran.status, c.status, ran.stderr);
      assert.match(ran.stdout, c.stdout);
      assert.match(ran.stderr, c.stderr);
      assert.deepEqual(readdirSync(home).filter((name) => name !== ".cache"), [], "nothing written");
    });
  }
});

describe("installation", () => {
  test("cmake --install puts the program, menu entry, icons and metadata where a desktop looks", () => {
    const prefix = tempDir("kivo-install-");
    const ran = run("cmake", ["--install", buildDir, "--prefix", prefix]);
    assert.equal(ran.status, 0, ran.stderr);
    assert.deepEqual(listFiles(prefix), INSTALLED);
    assert.ok(statSync(path.join(prefix, "bin/kivo-daily")).mode & 0o111, "the program is executable");

    const desktop = run("desktop-file-validate", [path.join(prefix, "share/applications/app.kivodaily.desktop")]);
    assert.equal(desktop.status, 0, desktop.stdout + desktop.stderr);
    assert.doesNotMatch(desktop.stdout + desktop.stderr, /error/i);
    const metainfo = run("appstreamcli", ["validate", "--no-net", path.join(prefix, "share/metainfo/app.kivodaily.desktop.metainfo.xml")]);
    assert.equal(metainfo.status, 0, metainfo.stdout + metainfo.stderr);
  });

  test("the Debian package holds exactly the installed files and depends on the libraries it links", () => {
    const out = tempDir("kivo-deb-");
    const packed = run("cpack", ["-G", "DEB", "--config", path.join(buildDir, "CPackConfig.cmake"), "-B", out]);
    assert.equal(packed.status, 0, packed.stdout + packed.stderr);
    const debs = readdirSync(out).filter((name) => /^kivo-daily_.*_amd64\.deb$/.test(name) || /^kivo-daily_.*\.deb$/.test(name));
    assert.equal(debs.length, 1, readdirSync(out).join(", "));
    const deb = path.join(out, debs[0]);

    const fields = run("dpkg-deb", ["-f", deb, "Package", "Version", "Depends"]);
    assert.equal(fields.status, 0, fields.stderr);
    assert.match(fields.stdout, /^Package: kivo-daily$/m);
    for (const library of ["libwebkit2gtk-4.1-0", "libgtk-3-0", "libssl3", "libbrotli1", "libc6"]) {
      assert.match(fields.stdout, new RegExp(`Depends:.*\\b${library.replace(/[.+]/g, "\\$&")}\\b`), library);
    }

    const root = tempDir("kivo-root-");
    const extracted = run("dpkg", ["-x", deb, root]);
    assert.equal(extracted.status, 0, extracted.stderr);
    assert.deepEqual(listFiles(path.join(root, "usr")), INSTALLED);
    assert.ok(!listFiles(root).some((file) => file.includes("bridge")), "the test bridge never ships");
    const version = run(path.join(root, "usr/bin/kivo-daily"), ["--version"]);
    assert.match(version.stdout, /^Kivo Daily /);
  });
});

describe("single instance", () => {
  // The window's title is the product name; count windows by it. GDK also names its 10x10 client
  // leader window after the application, so only windows of a real size count.
  function windowCount(env) {
    const tree = run("xwininfo", ["-root", "-tree"], { env, timeout: 10_000 });
    return tree.stdout
      .split("\n")
      .filter((line) => line.includes('"Kivo Daily"'))
      .filter((line) => {
        const size = /\)\s+(\d+)x(\d+)[+-]/.exec(line);
        return size && Number(size[1]) >= 200 && Number(size[2]) >= 200;
      }).length;
  }

  test("starting the program again raises the open window instead of opening another", async () => {
    const home = tempDir("kivo-single-");
    // A display of its own: other tests' windows (also titled "Kivo Daily") must not be counted.
    const { server, display } = await startDisplay("1280x1024x24");
    // Both starts share one session bus, as on a desktop.
    const bus = run("dbus-daemon", ["--session", "--fork", "--print-address=1", "--print-pid=1"], { timeout: 10_000 });
    assert.equal(bus.status, 0, bus.stderr);
    const [address, pid] = bus.stdout.trim().split("\n");
    const env = {
      ...process.env,
      DISPLAY: display,
      WAYLAND_DISPLAY: "",
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, ".config"),
      DBUS_SESSION_BUS_ADDRESS: address,
    };
    const first = spawn(binary, [], { env, stdio: ["ignore", "ignore", "pipe"] });
    let firstExit = null;
    let firstMessages = "";
    first.stderr.on("data", (chunk) => (firstMessages = (firstMessages + chunk).slice(-4000)));
    first.on("exit", (code, signal) => (firstExit = code ?? signal));
    try {
      await pollUntil(() => windowCount(env) >= 1, { timeoutMs: 90_000, what: "the first window" }).catch((error) => {
        const state = firstExit === null ? "still running" : `ended with ${firstExit}`;
        throw new Error(`${error.message}; the first start is ${state}; its messages:\n${firstMessages}`);
      });
      const second = run(binary, [], { env, timeout: 60_000 });
      assert.equal(second.status, 0, second.stderr);
      assert.equal(firstExit, null, "the first instance keeps running");
      assert.equal(windowCount(env), 1);
    } finally {
      first.kill("SIGTERM");
      await pollUntil(() => firstExit !== null, { timeoutMs: 10_000, what: "the first instance to end" }).catch(() =>
        first.kill("SIGKILL"),
      );
      process.kill(Number(pid), "SIGTERM");
      server.kill("SIGTERM");
    }
  });
});
