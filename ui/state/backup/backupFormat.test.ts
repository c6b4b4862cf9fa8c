import { describe, expect, it } from "vitest";
import {
  BACKUP_MESSAGES,
  backupFileName,
  buildBackup,
  isBackupFilePath,
  isCalendarDateKey,
  parseBackup,
  serializeBackup,
} from "./backupFormat";
import { createDefaultWorkspace } from "../domain/snapshot";

const T = new Date("2025-03-14T23:59:59.999Z");
const data = { ...createDefaultWorkspace(T), dailyNotes: { "2024-02-29": "leap" } };

describe("isCalendarDateKey", () => {
  it.each([
    ["2024-02-29", true],
    ["2000-02-29", true],
    ["2025-12-31", true],
    ["2024-02-30", false],
    ["2023-02-29", false],
    ["1900-02-29", false],
    ["2023-13-01", false],
    ["2024-00-10", false],
    ["2024-04-31", false],
    ["2024-06-30", true],
    ["2024-01-00", false],
    ["2024-12-32", false],
    ["0000-02-29", true],
    ["2100-02-29", false],
    ["2024-2-29", false],
    ["2024/02/29", false],
    [" 2024-02-29", false],
    ["2024-02-29 ", false],
    ["2024-02-29\n", false],
    ["２０２４-02-29", false],
    ["", false],
  ])("%j → %s", (key, expected) => {
    expect(isCalendarDateKey(key)).toBe(expected);
  });
});

describe("isBackupFilePath", () => {
  it.each([
    ["Notes/plan.md", true],
    ["Areas/Home/list.TXT", true],
    ["README.Markdown", true],
    ["Notes/Plan (imported).md", true],
    ["Notes/Plan (copy 2).md", true],
    ["Notes/My Folder/a b.md", true],
    ["Notes/ plan .md", true],
    ["x.md", true],
    [".md", false],
    ["Notes/.md", false],
    ["Notes/report.pdf", false],
    ["Notes/plan.md.bak", false],
    ["Notes/../plan.md", false],
    ["./plan.md", false],
    ["Notes//plan.md", false],
    ["/Notes/plan.md", false],
    [".kivo-daily/board.md", false],
    [".KIVO-DAILY/x.md", false],
    ["Notes\\plan.md", false],
    ["C:/plan.md", false],
    ["Notes/pl\0an.md", false],
  ])("%j → %s", (path, expected) => {
    expect(isBackupFilePath(path)).toBe(expected);
  });
});

describe("buildBackup", () => {
  it("carries files only when a map is given, even an empty one", () => {
    expect(buildBackup(data, T)).toEqual({ format: "kivo-daily-backup", exportedAt: T.toISOString(), data });
    expect(buildBackup(data, T, {})).toEqual({
      format: "kivo-daily-backup",
      exportedAt: T.toISOString(),
      data,
      files: {},
    });
  });

  it("serializes with two spaces and no trailing newline, named by the UTC date", () => {
    const text = serializeBackup(buildBackup(data, T, {}));
    expect(text.startsWith('{\n  "format": "kivo-daily-backup",')).toBe(true);
    expect(text.endsWith("}")).toBe(true);
    expect(backupFileName(T)).toBe("kivo-daily-backup-2025-03-14.json");
  });
});

describe("parseBackup", () => {
  const valid = buildBackup(data, T, { "Notes/Plan (imported).md": "# plan" });

  it("reads back a backup that the desktop app wrote, copies with spaces included", () => {
    expect(parseBackup(serializeBackup(valid))).toEqual({ ok: true, backup: valid });
  });

  it.each([
    ["not JSON", "{", BACKUP_MESSAGES.notJson],
    ["empty text", "", BACKUP_MESSAGES.notJson],
    ["null", "null", BACKUP_MESSAGES.notBackup],
    ["an array", "[]", BACKUP_MESSAGES.notBackup],
    ["wrong format", JSON.stringify({ ...valid, format: "other" }), BACKUP_MESSAGES.notBackup],
    ["exportedAt missing", JSON.stringify({ ...valid, exportedAt: undefined }), BACKUP_MESSAGES.notBackup],
    ["invalid snapshot", JSON.stringify({ ...valid, data: { ...data, schemaVersion: 2 } }), BACKUP_MESSAGES.notBackup],
    [
      "impossible note date",
      JSON.stringify({ ...valid, data: { ...data, dailyNotes: { "2024-02-30": "x" } } }),
      BACKUP_MESSAGES.notBackup,
    ],
    ["files null", JSON.stringify({ ...valid, files: null }), BACKUP_MESSAGES.notBackup],
    ["files with ..", JSON.stringify({ ...valid, files: { "../x.md": "" } }), BACKUP_MESSAGES.notBackup],
    [
      "files inside .kivo-daily",
      JSON.stringify({ ...valid, files: { ".kivo-daily/a.md": "" } }),
      BACKUP_MESSAGES.notBackup,
    ],
    ["files with a pdf", JSON.stringify({ ...valid, files: { "a.pdf": "" } }), BACKUP_MESSAGES.notBackup],
    ["file text not a string", JSON.stringify({ ...valid, files: { "a.md": 1 } }), BACKUP_MESSAGES.notBackup],
  ])("refuses %s", (_name, text, error) => {
    expect(parseBackup(text)).toEqual({ ok: false, error });
  });

  it("accepts an empty files map and a browser backup without one", () => {
    expect(parseBackup(JSON.stringify({ ...valid, files: {} })).ok).toBe(true);
    expect(parseBackup(JSON.stringify(buildBackup(data, T))).ok).toBe(true);
  });
});
