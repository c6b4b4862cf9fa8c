import { describe, expect, it } from "vitest";
import { commandRequest, dialogText, failureText, INPUT_MARK_KEY, isInputMark, readEnvelope } from "./windowProtocol";

describe("the window's replies", () => {
  it.each<[string, string, unknown]>([
    ["a value", '{"ok":true,"value":{"a":1}}', { a: 1 }],
    ["a null value", '{"ok":true,"value":null}', null],
    ["a large text", `{"ok":true,"value":${JSON.stringify("x".repeat(100_000))}}`, "x".repeat(100_000)],
  ])("%s is the promise's value", (_name, text, value) => {
    expect(readEnvelope(text)).toEqual(value);
  });

  it.each([
    ['{"ok":false,"error":"The note changed outside Kivo Daily."}', "The note changed outside Kivo Daily."],
    ['{"ok":false,"error":"Unknown command: nope"}', "Unknown command: nope"],
  ])("an error is thrown as its plain text (%s)", (text, error) => {
    let thrown: unknown;
    try {
      readEnvelope(text);
    } catch (caught) {
      thrown = caught;
    }
    expect(thrown).toBe(error);
  });

  it.each<[unknown, string]>([
    [new Error("The channel closed."), "The channel closed."],
    ["plain text", "plain text"],
    [{ message: 3 }, "3"],
    [undefined, "undefined"],
    [null, "null"],
  ])("the failure %s reads %s", (failure, text) => {
    expect(failureText(failure)).toBe(text);
  });
});

describe("requests to the window", () => {
  it.each<[unknown, unknown]>([
    [undefined, {}],
    [{ date: "2026-12-18" }, { date: "2026-12-18" }],
    [null, null],
  ])("a command with arguments %s sends %s", (args, sent) => {
    expect(commandRequest("load_daily_note", args)).toEqual({ kind: "command", name: "load_daily_note", args: sent });
  });

  it.each<[unknown, string]>([
    [undefined, ""],
    ["Remove the task?", "Remove the task?"],
    [42, "42"],
    [null, "null"],
  ])("alert and confirm pass %s as %s", (message, text) => {
    expect(dialogText(message)).toBe(text);
  });
});

describe("the input mark", () => {
  const mark = { key: INPUT_MARK_KEY, ctrlKey: true, altKey: true, shiftKey: true, metaKey: false };
  it.each([
    ["the mark", mark, true],
    ["without Ctrl", { ...mark, ctrlKey: false }, false],
    ["without Alt", { ...mark, altKey: false }, false],
    ["without Shift", { ...mark, shiftKey: false }, false],
    ["with Meta", { ...mark, metaKey: true }, false],
    ["another key", { ...mark, key: "F19" }, false],
    ["a plain F20", { key: "F20", ctrlKey: false, altKey: false, shiftKey: false, metaKey: false }, false],
  ])("%s: %s", (_name, event, expected) => {
    expect(isInputMark(event)).toBe(expected);
  });
});
