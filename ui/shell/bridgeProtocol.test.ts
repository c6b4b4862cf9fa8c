import { describe, expect, it } from "vitest";
import { LARGE } from "../state/core/pieces";
import {
  answerMessages,
  commandAssembler,
  commandMessages,
  describe as describeFailure,
  pageToken,
  replyFromBody,
  takeAnswerMessage,
  TOKEN_STORAGE_KEY,
  type AnswerMessage,
  type PieceMessage,
  type Reply,
  type ToWorker,
} from "./bridgeProtocol";

const list = (count: number) => Array.from({ length: count }, (_, index) => ({ index, text: `item ${index}` }));
const map = (count: number) => Object.fromEntries(Array.from({ length: count }, (_, index) => [`key ${index}`, index]));

function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
  };
}

describe("the bridge's replies", () => {
  it.each<[string, number, unknown, Reply]>([
    ["a value", 200, { ok: true, value: { a: 1 } }, { ok: true, value: { a: 1 } }],
    ["no value is null", 200, { ok: true }, { ok: true, value: null }],
    ["a false value stays", 200, { ok: true, value: false }, { ok: true, value: false }],
    ["an error text", 200, { ok: false, error: "The note changed." }, { ok: false, error: "The note changed." }],
    ["an unknown command", 404, { ok: false, error: "Unknown command" }, { ok: false, error: "Unknown command" }],
    [
      "an error that is not text",
      500,
      { ok: false, error: 3 },
      { ok: false, error: "The bridge answered with status 500." },
    ],
    ["ok that is not true", 200, { ok: "yes", value: 1 }, { ok: false, error: "The bridge answered with status 200." }],
    ["no body", 403, null, { ok: false, error: "The bridge answered with status 403." }],
  ])("%s", (_name, status, body, reply) => {
    expect(replyFromBody(status, body)).toEqual(reply);
  });

  it.each<[unknown, string]>([
    [new TypeError("Failed to fetch"), "Failed to fetch"],
    ["plain text", "plain text"],
    [{ message: 4 }, "[object Object]"],
    [null, "null"],
  ])("a failure %s reads %s", (failure, text) => {
    expect(describeFailure(failure)).toBe(text);
  });
});

describe("the page's token", () => {
  it.each<[string, string, Record<string, string>, string, string | undefined]>([
    ["from the address, and kept", "?token=abc", {}, "abc", "abc"],
    ["the address wins over the kept one", "?token=new", { [TOKEN_STORAGE_KEY]: "old" }, "new", "new"],
    ["the kept one after a reload elsewhere", "", { [TOKEN_STORAGE_KEY]: "kept" }, "kept", "kept"],
    ["none at all is empty", "?other=1", {}, "", undefined],
  ])("%s", (_name, search, initial, token, kept) => {
    const storage = memoryStorage(initial);
    expect(pageToken(search, () => storage)).toBe(token);
    expect(storage.items.get(TOKEN_STORAGE_KEY)).toBe(kept);
  });

  it("storage that cannot be used still gives the address's token", () => {
    const broken = () => {
      throw new Error("SecurityError");
    };
    expect(pageToken("?token=abc", broken)).toBe("abc");
    expect(pageToken("", broken)).toBe("");
  });
});

describe("commands and answers between the page and the worker", () => {
  it.each([
    ["small arguments go in one message", { date: "2026-12-18", content: "x" }, 1],
    ["a large list follows in pieces", { notes: list(LARGE + 1) }, 1 + 3],
    ["large lists and maps at two places", { a: map(600), b: { c: list(900) } }, 1 + 3 + 4],
  ])("%s and the worker gets the same arguments", (_name, args, count) => {
    const messages = commandMessages(7, "save_daily_note", args, "token");
    expect(messages).toHaveLength(count);
    expect(messages.map((message) => ("end" in message ? message.end : null))).toEqual(
      messages.map((_, index) => index === count - 1),
    );
    const run: unknown[] = [];
    const take = commandAssembler((id, command) => run.push({ id, ...command }));
    for (const message of messages) take(structuredClone(message));
    expect(run).toEqual([{ id: 7, name: "save_daily_note", args, token: "token" }]);
    expect(JSON.stringify((run[0] as { args: unknown }).args)).toBe(JSON.stringify(args));
  });

  it("the worker runs interleaved commands each once all of it came, and forgets a dropped one", () => {
    const first = commandMessages(1, "a", { notes: list(700) }, "t");
    const second = commandMessages(2, "b", { items: list(800) }, "t");
    const dropped = commandMessages(3, "c", { items: list(600) }, "t");
    const run: number[] = [];
    const take = commandAssembler((id) => run.push(id));
    const drop: ToWorker = { id: 3, drop: true };
    const order: ToWorker[] = [dropped[0], dropped[1], drop, ...dropped.slice(2)];
    for (let index = 0; index < Math.max(first.length, second.length, order.length); index += 1) {
      for (const messages of [second, first, order]) if (messages[index]) take(messages[index]);
    }
    expect(run).toEqual([1, 2]);
  });

  it.each<[string, Reply, number]>([
    ["a small value", { ok: true, value: { a: [1, 2] } }, 1],
    ["a snapshot with many notes", { ok: true, value: { dailyNotes: map(1300), tasks: list(40) } }, 1 + 6],
    ["a failure", { ok: false, error: "The Workspace is not available." }, 1],
  ])("the page gets %s back whole", (_name, reply, count) => {
    const messages = answerMessages(9, reply) as (AnswerMessage | PieceMessage)[];
    expect(messages).toHaveLength(count);
    const entry: { answer?: Reply } = {};
    const done = messages.map((message) => takeAnswerMessage(entry, structuredClone(message)));
    expect(done).toEqual(messages.map((_, index) => index === count - 1));
    expect(entry.answer).toEqual(reply);
  });
});
