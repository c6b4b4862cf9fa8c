import { describe, expect, it } from "vitest";
import { type DocumentCommand, createDocumentCommands } from "./commands";

const open = (path: string): DocumentCommand => ({ type: "open-path", path });

describe("document commands", () => {
  it("delivers every command, in order, to every subscriber until it unsubscribes", () => {
    const channel = createDocumentCommands();
    const first: DocumentCommand[] = [];
    const second: DocumentCommand[] = [];
    const stopFirst = channel.subscribe((command) => first.push(command));
    channel.subscribe((command) => second.push(command));
    channel.send({ type: "new-draft" });
    channel.send({ type: "new-draft" });
    channel.send({ type: "cycle-tab", direction: "previous" });
    stopFirst();
    channel.send({ type: "close-tab" });
    expect(first).toEqual([{ type: "new-draft" }, { type: "new-draft" }, { type: "cycle-tab", direction: "previous" }]);
    expect(second).toEqual([...first, { type: "close-tab" }]);
  });

  it("holds commands sent while nobody listens for the next subscriber only", () => {
    const channel = createDocumentCommands();
    channel.send(open("Notes/a.md"));
    channel.send(open("Notes/b.md"));
    const heard: DocumentCommand[] = [];
    const stop = channel.subscribe((command) => heard.push(command));
    expect(heard).toEqual([open("Notes/a.md"), open("Notes/b.md")]);
    stop();
    const later: DocumentCommand[] = [];
    channel.subscribe((command) => later.push(command));
    expect(later).toEqual([]);
  });
});
