import { afterEach, describe, expect, it } from "vitest";
import { createDesktopBridge } from "../../state/desktop/desktopBridge";
import { FakeBackend, FakeShell } from "../../state/testing/fakeShell";
import { memoryStorage } from "../../state/testing/idbTools";
import { WorkspaceStateController } from "../../state/core/workspaceController";
import { compareTexts, keepThisVersion, takeOtherVersion } from "./conflictCopies";
import { DocumentsModel } from "./documentsModel";
import { controllerPort } from "./documentsPort";

const FILE = "Notes/Plan.md";
const COPY = "Notes/Plan.sync-conflict-20260314-093000-ABCDEFG.md";
const cleanups: (() => void)[] = [];

async function settle(): Promise<void> {
  for (let round = 0; round < 10; round += 1) await new Promise((resolve) => setImmediate(resolve));
}

async function setup() {
  const backend = new FakeBackend();
  backend.writeOutside(FILE, "this version");
  backend.writeOutside(COPY, "other version");
  const shell = new FakeShell(backend);
  const controller = new WorkspaceStateController({
    native: true,
    bridge: createDesktopBridge(() => shell),
    indexedDB: null,
    localStorage: memoryStorage(),
  });
  void controller.start();
  await settle();
  const port = controllerPort(controller);
  const model = new DocumentsModel({ port, confirm: () => true, now: () => new Date(2026, 2, 14, 9, 30) });
  await model.start();
  await model.open(FILE);
  await settle();
  cleanups.push(() => {
    model.dispose();
    controller.stop();
  });
  return { backend, shell, model, port };
}

afterEach(() => {
  for (const cleanup of cleanups.splice(0)) cleanup();
});

describe("conflict copy choices", () => {
  it("Compare answers the tab's text and the copy's", async () => {
    const { model, port } = await setup();
    expect(await compareTexts(model, port, FILE, COPY)).toEqual({ current: "this version", other: "other version" });
  });

  it("Keep this version moves the copy to recovery and leaves the file", async () => {
    const { backend, port } = await setup();
    const message = await keepThisVersion(port, COPY);
    expect(message).toMatch(/^The other version was moved to recovery: \.kivo-daily\/recovery\//);
    expect(backend.files.has(COPY)).toBe(false);
    expect(backend.files.get(FILE)).toBe("this version");
  });

  it("Use other version saves the copy's text as one undoable edit, then moves the copy", async () => {
    const { backend, shell, model, port } = await setup();
    const message = await takeOtherVersion(model, port, FILE, COPY);
    expect(message).toMatch(/^The other version replaced this one/);
    expect(backend.files.get(FILE)).toBe("other version");
    expect(backend.files.has(COPY)).toBe(false);
    const names = shell.names();
    expect(names.lastIndexOf("save_workspace_file")).toBeLessThan(names.lastIndexOf("delete_workspace_file"));
    expect(model.undo(FILE)).toBe(true);
    expect(model.tab(FILE)?.content).toBe("this version");
  });

  it("Use other version moves nothing when the save fails", async () => {
    const { backend, shell, model, port } = await setup();
    shell.handlers.save_workspace_file = () => {
      throw "No space left on device";
    };
    expect(await takeOtherVersion(model, port, FILE, COPY)).toBe("No space left on device");
    expect(backend.files.has(COPY)).toBe(true);
    expect(backend.files.get(FILE)).toBe("this version");
  });
});
