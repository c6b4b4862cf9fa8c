// The real window's page as assistive technologies read it: the AT-SPI tree on a private session bus
// and a display of the test's own (run by CTest as "window_accessibility"), read by atspi_probe.py
// through python3-pyatspi. The display is its own because the accessibility bus's address is also
// published on the display's root window, where another test's bus would be found first.
//   KIVO_APP_BINARY   the kivo-daily program to start
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "node:test";
import { startDisplay } from "../support/display.mjs";

const binary = process.env.KIVO_APP_BINARY;
const probe = path.join(path.dirname(fileURLToPath(import.meta.url)), "atspi_probe.py");
const PYTHON = "/usr/bin/python3";
const DBUS_RUN_SESSION = "/usr/bin/dbus-run-session";

const pyatspiMissing = spawnSync(PYTHON, ["-c", "import pyatspi"]).status !== 0;
const xvfbMissing = spawnSync("Xvfb", ["-help"]).error !== undefined;
const skip = !binary
  ? "KIVO_APP_BINARY is not set"
  : pyatspiMissing || xvfbMissing || !existsSync(DBUS_RUN_SESSION)
    ? "python3-pyatspi, Xvfb or dbus-run-session is not installed (scripts/setup.sh installs them)"
    : false;

const LANDMARK_ROLES = new Set(["landmark", "navigation", "complementary", "main", "section", "panel"]);
const has = (nodes, roles, name) => nodes.some(([role, named]) => named === name && roles.has(role));

test("the main landmarks, the note's text box, the spelling menu and the board's columns are reachable by name", { skip }, async (t) => {
  const home = mkdtempSync(path.join(os.tmpdir(), "kivo-atspi-"));
  const runtime = mkdtempSync(path.join(os.tmpdir(), "kivo-atspi-runtime-"));
  const { server, display } = await startDisplay();
  t.after(() => {
    server.kill("SIGTERM");
    rmSync(home, { recursive: true, force: true });
    rmSync(runtime, { recursive: true, force: true });
  });
  const env = { ...process.env, DISPLAY: display, XDG_RUNTIME_DIR: runtime, GSETTINGS_BACKEND: "memory" };
  for (const name of ["WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "XAUTHORITY"]) delete env[name];
  const run = spawnSync(DBUS_RUN_SESSION, ["--", PYTHON, probe, path.resolve(binary), home], {
    env,
    encoding: "utf8",
    timeout: 300_000,
  });
  assert.equal(run.status, 0, `the probe failed:\n${run.stderr}`);
  const { documents, board, spelling_menu: spellingMenu } = JSON.parse(run.stdout.trim().split("\n").pop());
  const roles = (nodes, name) => nodes.filter(([, named]) => named === name).map(([role]) => role);

  for (const name of ["Sidebar", "Views", "Calendar"]) {
    assert.ok(has(documents, LANDMARK_ROLES, name), `landmark "${name}": ${JSON.stringify(roles(documents, name))}`);
  }
  assert.ok(
    has(documents, new Set(["entry", "text", "document text", "editbar"]), "Note text"),
    `text box "Note text": ${JSON.stringify(roles(documents, "Note text"))}`,
  );
  // A right click on a misspelled word typed into the note offers the dictionary's suggestions.
  assert.ok(spellingMenu.includes("world"), `the menu of "wrold": ${JSON.stringify(spellingMenu)}`);
  for (const name of ["Board", "Todo", "In Progress", "Done"]) {
    assert.ok(has(board, LANDMARK_ROLES, name), `board region "${name}": ${JSON.stringify(roles(board, name))}`);
  }
});
