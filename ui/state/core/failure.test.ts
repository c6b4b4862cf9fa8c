import { describe, expect, it } from "vitest";
import { BrowserStorageError } from "../browser/browserDatabase";
import { WorkspaceFailure, asFailure, backendFailure, failureOrigin, failureText, interfaceFailure } from "./failure";

describe("failures", () => {
  it.each<[string, unknown, string]>([
    ["a back-end failure keeps its coded text", backendFailure("EXTERNAL_CHANGE|Changed."), "EXTERNAL_CHANGE|Changed."],
    ["an interface failure", interfaceFailure("Not here."), "Not here."],
    ["a plain error", new Error("boom"), "boom"],
    ["an error without a message", new Error(""), "fallback"],
    ["a string", "plain text", "plain text"],
    ["an empty string", "", "fallback"],
    ["undefined", undefined, "fallback"],
    ["null", null, "fallback"],
    ["a number", 42, "42"],
  ])("failureText: %s", (_name, error, expected) => {
    expect(failureText(error, "fallback")).toBe(expected);
  });

  it.each<[string, unknown, string]>([
    ["a back-end failure", backendFailure("x"), "backend"],
    ["an interface failure", interfaceFailure("x"), "interface"],
    ["a browser storage failure", new BrowserStorageError("failed", "x"), "interface"],
    ["an error the interface threw", new Error("x"), "interface"],
    ["a shell's plain text", "x", "backend"],
  ])("failureOrigin: %s", (_name, error, expected) => {
    expect(failureOrigin(error)).toBe(expected);
  });

  it("is one error type with its origin", () => {
    const failure = backendFailure("Disk full.");
    expect(failure).toBeInstanceOf(Error);
    expect(failure).toBeInstanceOf(WorkspaceFailure);
    expect(new BrowserStorageError("failed", "x")).toBeInstanceOf(WorkspaceFailure);
  });

  it("asFailure keeps a failure with text and makes one of anything else", () => {
    const failure = backendFailure("Disk full.");
    expect(asFailure(failure, "fallback")).toBe(failure);
    const cases: [unknown, string, string][] = [
      [backendFailure(""), "fallback", "backend"],
      [new Error("boom"), "boom", "interface"],
      ["plain text", "plain text", "backend"],
      [undefined, "fallback", "backend"],
    ];
    for (const [error, message, origin] of cases) {
      const made = asFailure(error, "fallback");
      expect(made).toBeInstanceOf(WorkspaceFailure);
      expect({ message: made.message, origin: made.origin }).toEqual({ message, origin });
    }
    expect(asFailure(undefined).message).toBe("Unknown error.");
  });
});
