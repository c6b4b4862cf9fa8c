import { describe, expect, it } from "vitest";
import type { WorkspaceCandidate } from "../../state/domain/types";
import type { StorageHealth } from "../../state/core/workspaceController";
import {
  canSaveName,
  candidateTone,
  formatBackupTime,
  healthTone,
  initialPathField,
  nameFieldAfterStoredChange,
} from "./panelRules";

describe("canSaveName", () => {
  it.each([
    ["Kivo Daily Workspace   ", "Kivo Daily Workspace", false],
    ["  Kivo Daily Workspace", "Kivo Daily Workspace", false],
    ["", "Kivo Daily Workspace", false],
    ["   ", "Kivo Daily Workspace", false],
    ["Team notes", "Kivo Daily Workspace", true],
    [" Team notes ", "Kivo Daily Workspace", true],
    ["kivo daily workspace", "Kivo Daily Workspace", true],
  ])("%j over %j → %s", (input, current, expected) => {
    expect(canSaveName(input, current)).toBe(expected);
  });
});

describe("nameFieldAfterStoredChange", () => {
  it.each([
    // nothing typed: the field follows the stored name
    [null, "Outside", { typed: null, storedNameChanged: false }],
    // the typed name was saved: the field follows again
    ["Team notes ", "Team notes", { typed: null, storedNameChanged: false }],
    // typed, then the name changed elsewhere: the typed text stays and the panel says so
    ["Team no", "Outside", { typed: "Team no", storedNameChanged: true }],
    ["", "Outside", { typed: "", storedNameChanged: true }],
  ] as const)("typed %j, stored %j", (typed, stored, expected) => {
    expect(nameFieldAfterStoredChange(typed, stored)).toEqual(expected);
  });
});

describe("initialPathField", () => {
  it.each([
    [null, ""],
    [{ state: "ready", path: "/w", defaultPath: "/d", isDefault: false, message: null }, "/w"],
    [{ state: "missing", path: null, defaultPath: "/d", isDefault: false, message: "gone" }, "/d"],
  ] as const)("%j → %j", (status, expected) => {
    expect(initialPathField(status)).toBe(expected);
  });
});

describe("tones", () => {
  it.each<[StorageHealth, string]>([
    ["error", "failure"],
    ["backup-recommended", "warning"],
    ["ready", "success"],
    ["saving", "success"],
    ["migration-required", "success"],
    ["migration-completed", "success"],
  ])("storage health %s → %s", (health, tone) => {
    expect(healthTone(health)).toBe(tone);
  });

  it.each([
    ["development-repository", "failure"],
    ["valid-workspace", "neutral"],
    ["non-empty-unrelated", "neutral"],
  ] as const)("candidate %s → %s", (classification, tone) => {
    expect(candidateTone({ classification } as WorkspaceCandidate)).toBe(tone);
  });
});

describe("formatBackupTime", () => {
  it("uses the local date and time format; unreadable text is shown as it is", () => {
    const iso = "2025-03-14T09:26:53.589Z";
    expect(formatBackupTime(iso, "en-US")).toBe(new Date(iso).toLocaleString("en-US"));
    expect(formatBackupTime("1735689600.5")).toBe("1735689600.5");
  });
});
