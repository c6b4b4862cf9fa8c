import { describe, expect, it } from "vitest";
import { CONTEXT_MENU_WIDTH, placeContextMenu } from "./contextMenuPlacement";
import { effectivePanels, parsePanelState, PANEL_STORAGE_KEY, readPanelState, writePanelState } from "./panelState";
import { shortcutAction, type ShortcutKey } from "./shortcuts";

describe("panel state", () => {
  it.each([
    ["nothing stored", null, { leftVisible: true, rightVisible: true }],
    ["text that is not JSON", "{left", { leftVisible: true, rightVisible: true }],
    ["JSON null", "null", { leftVisible: true, rightVisible: true }],
    ["an array", "[false,false]", { leftVisible: true, rightVisible: true }],
    [
      "leftVisible as a string",
      '{"leftVisible":"false","rightVisible":false}',
      { leftVisible: true, rightVisible: false },
    ],
    ["both false", '{"leftVisible":false,"rightVisible":false}', { leftVisible: false, rightVisible: false }],
    ["only right stored", '{"rightVisible":false}', { leftVisible: true, rightVisible: false }],
    ["numbers instead of booleans", '{"leftVisible":0,"rightVisible":1}', { leftVisible: true, rightVisible: true }],
  ])("reads %s", (_name, text, expected) => {
    expect(parsePanelState(text)).toEqual(expected);
  });

  it("reads and writes the whole record under its key", () => {
    const items = new Map<string, string>();
    const storage = {
      getItem: (k: string) => items.get(k) ?? null,
      setItem: (k: string, v: string) => void items.set(k, v),
    };
    writePanelState(storage, { leftVisible: false, rightVisible: true });
    expect(JSON.parse(items.get(PANEL_STORAGE_KEY)!)).toEqual({ leftVisible: false, rightVisible: true });
    expect(readPanelState(storage)).toEqual({ leftVisible: false, rightVisible: true });
  });

  it("survives a storage that throws", () => {
    const storage = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("quota");
      },
    };
    expect(readPanelState(storage)).toEqual({ leftVisible: true, rightVisible: true });
    expect(() => writePanelState(storage, { leftVisible: true, rightVisible: true })).not.toThrow();
  });

  it("hides both panels in focus mode without changing the record", () => {
    const record = { leftVisible: true, rightVisible: false };
    expect(effectivePanels(record, true)).toEqual({ leftVisible: false, rightVisible: false });
    expect(effectivePanels(record, false)).toBe(record);
    expect(record).toEqual({ leftVisible: true, rightVisible: false });
  });
});

describe("shortcut mapping", () => {
  const key = (k: string, mods: Partial<ShortcutKey> = {}): ShortcutKey => ({
    key: k,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    ...mods,
  });
  it.each([
    ["plain t", key("t"), null],
    ["plain W", key("W", { shiftKey: true }), null],
    ["plain Tab", key("Tab"), null],
    ["Ctrl+T", key("t", { ctrlKey: true }), "new-tab"],
    ["Cmd+T", key("t", { metaKey: true }), "new-tab"],
    ["Ctrl+Shift+T (capital)", key("T", { ctrlKey: true, shiftKey: true }), "new-tab"],
    ["Ctrl+W", key("w", { ctrlKey: true }), "close-tab"],
    ["Cmd+W capital", key("W", { metaKey: true }), "close-tab"],
    ["Ctrl+Tab", key("Tab", { ctrlKey: true }), "next-tab"],
    ["Ctrl+Shift+Tab", key("Tab", { ctrlKey: true, shiftKey: true }), "previous-tab"],
    ["Ctrl+S", key("s", { ctrlKey: true }), null],
    ["Ctrl+tab in lower case is not Tab", key("tab", { ctrlKey: true }), null],
  ])("%s", (_name, event, expected) => {
    expect(shortcutAction(event)).toBe(expected);
  });
});

describe("context menu placement", () => {
  it.each([
    ["inside the window", [300, 200], [1280, 800], [300, 200]],
    ["near the bottom-right corner", [1275, 795], [1280, 800], [1090, 700]],
    ["near the top-left corner", [2, 3], [1280, 800], [8, 8]],
    ["exactly at the limits", [1090, 700], [1280, 800], [1090, 700]],
    ["tiny window keeps the 8 px margin", [50, 50], [100, 90], [8, 8]],
  ])("%s", (_name, [x, y], [w, h], [left, top]) => {
    expect(placeContextMenu(x, y, w, h)).toEqual({ left, top });
  });

  it("is 176 px wide", () => {
    expect(CONTEXT_MENU_WIDTH).toBe(176);
  });
});
