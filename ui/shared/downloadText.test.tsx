import { afterEach, describe, expect, it, vi } from "vitest";
import { downloadText } from "./downloadText";

describe("downloadText", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  it.each([
    ["kivo-daily-backup-2025-03-14.json", '{\n  "a": 1\n}', "application/json", "application/json"],
    ["Plan.txt", "line", undefined, "text/plain;charset=utf-8"],
  ])("downloads %s with its text and type", async (fileName, text, mediaType, expectedType) => {
    vi.useFakeTimers();
    const blobs: Blob[] = [];
    const created = vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
      blobs.push(blob as Blob);
      return "blob:test/1";
    });
    const revoked = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => undefined);
    const clicked: { href: string; download: string; attached: boolean }[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push({ href: this.href, download: this.download, attached: document.body.contains(this) });
    });

    downloadText(fileName, text, mediaType);

    expect(created).toHaveBeenCalledTimes(1);
    expect(blobs[0].type).toBe(expectedType);
    expect(await blobs[0].text()).toBe(text);
    expect(clicked).toEqual([{ href: "blob:test/1", download: fileName, attached: true }]);
    expect(document.querySelectorAll("a")).toHaveLength(0);
    vi.runAllTimers();
    expect(revoked).toHaveBeenCalledWith("blob:test/1");
  });
});
