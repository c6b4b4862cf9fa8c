import { afterEach, describe, expect, it } from "vitest";
import earlyScript from "../../public/theme-init.js?raw";
import { applyThemeClass } from "./theme";

function runEarlyScript(items: Record<string, string>): boolean {
  window.localStorage.clear();
  for (const [key, value] of Object.entries(items)) window.localStorage.setItem(key, value);
  document.documentElement.classList.remove("dark");
  new Function(earlyScript)();
  return document.documentElement.classList.contains("dark");
}

describe("early theme script", () => {
  afterEach(() => document.documentElement.classList.remove("dark"));

  it.each([
    ["nothing stored: dark", {}, true],
    ["theme key light", { "kivo-taskboard-theme": "light" }, false],
    ["theme key dark", { "kivo-taskboard-theme": "dark" }, true],
    [
      "snapshot light overrides theme key dark",
      { "kivo-taskboard-theme": "dark", "kivo-daily-workspace-v1": '{"settings":{"theme":"light"}}' },
      false,
    ],
    [
      "snapshot dark overrides theme key light",
      { "kivo-taskboard-theme": "light", "kivo-daily-workspace-v1": '{"settings":{"theme":"dark"}}' },
      true,
    ],
    [
      "corrupt snapshot leaves theme key light",
      { "kivo-taskboard-theme": "light", "kivo-daily-workspace-v1": '{"settings":' },
      false,
    ],
    [
      "snapshot without a theme leaves theme key light",
      { "kivo-taskboard-theme": "light", "kivo-daily-workspace-v1": '{"settings":{}}' },
      false,
    ],
    ["snapshot that is JSON null", { "kivo-daily-workspace-v1": "null" }, true],
    ["unknown theme word: no dark class", { "kivo-taskboard-theme": "Dark" }, false],
  ])("%s", (_name, items, dark) => {
    expect(runEarlyScript(items)).toBe(dark);
  });
});

describe("theme class", () => {
  it("follows the theme", () => {
    applyThemeClass("dark");
    expect(document.documentElement).toHaveClass("dark");
    applyThemeClass("light");
    expect(document.documentElement).not.toHaveClass("dark");
  });
});
