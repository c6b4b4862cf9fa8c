import { describe, expect, it } from "vitest";
import { fillPiece, LARGE, PIECE, pieceCollector, postInPieces, toPieces, type PieceMessage } from "./pieces";

const list = (count: number) => Array.from({ length: count }, (_, index) => ({ index, text: `item ${index}` }));
const map = (count: number) => Object.fromEntries(Array.from({ length: count }, (_, index) => [`key ${index}`, index]));

describe("pieces", () => {
  it.each([
    ["a small value goes whole", { a: 1, b: [1, 2], c: "x" }, 0],
    ["a list of LARGE entries goes whole", { items: list(LARGE) }, 0],
    ["a longer list goes in pieces", { items: list(LARGE + 1) }, 3],
    ["a large map inside a small one", { data: { notes: map(1200), name: "n" } }, Math.ceil(1200 / PIECE)],
    ["large lists at two places", { a: list(600), b: { c: list(900) } }, 3 + 4],
    ["a large list at the top", list(1000), 4],
    ["a key named __proto__ among many", { notes: { ...map(600), ["__proto__"]: "own" } }, 3],
    ["values that are not plain objects go as they are", { when: new Date(0), none: null, items: list(501) }, 3],
  ])("%s", (_name, value, count) => {
    const { skeleton, pieces } = toPieces(value);
    expect(pieces).toHaveLength(count);
    for (const piece of pieces) expect(piece.entries.length).toBeLessThanOrEqual(PIECE);
    for (const piece of pieces) fillPiece(skeleton, piece);
    expect(skeleton).toEqual(value);
    // The order of keys is kept, so JSON of the result is the same text.
    expect(JSON.stringify(skeleton)).toBe(JSON.stringify(value));
  });

  it("a collector gives each value once all of it came, also when two are interleaved", async () => {
    const first = { notes: map(700) };
    const second = { tasks: list(800), small: true };
    const messages: PieceMessage[] = [];
    await postInPieces((message) => messages.push(message), 1, first);
    await postInPieces((message) => messages.push(message), 2, second);
    const whole: unknown[] = [];
    const collect = pieceCollector((value) => whole.push(value));
    // The second value's pieces run through the first's.
    const ones = messages.filter((message) => message.id === 1);
    const twos = messages.filter((message) => message.id === 2);
    for (let index = 0; index < Math.max(ones.length, twos.length); index += 1) {
      if (twos[index]) collect(twos[index]);
      if (ones[index]) collect(ones[index]);
    }
    expect(whole).toEqual([first, second]);
    collect({ id: 3, skeleton: "small", count: 0 });
    expect(whole.at(-1)).toBe("small");
  });

  it("pauses while posting many pieces when asked to", async () => {
    let pauses = 0;
    const messages: PieceMessage[] = [];
    const started = Date.now();
    await postInPieces(
      (message) => {
        messages.push(message);
        // Each post takes a few milliseconds, as a large copy would.
        while (Date.now() - started < messages.length * 3);
      },
      1,
      { items: list(PIECE * 12) },
      async () => {
        pauses += 1;
      },
    );
    expect(messages).toHaveLength(13);
    expect(pauses).toBeGreaterThan(0);
  });
});
