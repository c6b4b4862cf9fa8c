import { readFileSync, readdirSync } from "node:fs";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { boundaryViolation, importSpecifiers } from "./boundaries";

const viewsRoot = fileURLToPath(new URL(".", import.meta.url));

function sourceFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(entry.name) ? [path] : [];
  });
}

describe("feature boundaries", () => {
  it.each([
    ["its own file", "board/BoardView.tsx", "./types", true],
    ["its own subfolder", "tree/TreeView.tsx", "./parts/Row", true],
    ["the state layer", "board/BoardView.tsx", "../../state/core/react", true],
    ["an asset", "shell/Sidebar.tsx", "../../assets/icon.png", true],
    ["a package", "board/BoardView.tsx", "@dnd-kit/core", true],
    ["another feature's index by folder", "tree/types.ts", "../documents", true],
    ["another feature's index file", "tree/types.ts", "../documents/index", true],
    ["a shared piece", "board/BoardView.tsx", "../../shared/downloadText", true],
    ["another feature's module", "tree/TreeView.tsx", "../documents/commands", false],
    ["another feature's nested module", "shell/MainLayout.tsx", "../board/parts/Column", false],
    ["a detour that lands in another feature", "board/BoardView.tsx", "../../views/calendar/dates", false],
    ["from a nested file", "board/parts/Column.tsx", "../../calendar/dates", false],
  ])("%s", (_name, from, specifier, allowed) => {
    expect(boundaryViolation(from, specifier) === null).toBe(allowed);
  });

  it("finds static, type-only, dynamic and re-export imports", () => {
    const source = [
      'import { a } from "./a";',
      "import type { B } from '../b';",
      "import {\n  c,\n  d,\n} from './c';",
      'export { e } from "./e";',
      'const f = await import("./f");',
      'import "./g.css";',
    ].join("\n");
    expect(importSpecifiers(source)).toEqual(["./a", "../b", "./c", "./e", "./f", "./g.css"]);
  });

  it("holds for every file under ui/views", () => {
    const files = sourceFiles(viewsRoot);
    expect(files.length).toBeGreaterThan(10);
    const violations = files.flatMap((file) => {
      const from = relative(viewsRoot, file).split("\\").join("/");
      return importSpecifiers(readFileSync(file, "utf8"))
        .map((specifier) => boundaryViolation(from, specifier))
        .filter((reason): reason is string => reason !== null);
    });
    expect(violations).toEqual([]);
  });
});
