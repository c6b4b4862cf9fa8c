import { describe, expect, it } from "vitest";
import { draftOf, savedFields, taskDatesLine } from "./taskEditorModel";

describe("task editor fields", () => {
  const draft = { title: "  Title ", note: " line one\n\n line three  ", ownerName: " Ana ", ownerEmail: " ana@x " };

  it.each([
    ["a title", draft, { title: "Title", note: "line one\n\n line three", ownerName: "Ana", ownerEmail: "ana@x" }],
    ["a blank title", { ...draft, title: " \t " }, null],
    ["an empty title", { ...draft, title: "" }, null],
  ])("saves %s", (_name, given, saved) => {
    expect(savedFields(given)).toEqual(saved);
  });

  it("takes the four texts of the task", () => {
    expect(
      draftOf({ title: "T", note: "N", ownerName: "O", ownerEmail: "E", ...{ id: "x", status: "done" } } as never),
    ).toEqual({ title: "T", note: "N", ownerName: "O", ownerEmail: "E" });
  });

  it("writes the created date and the update time in the locale", () => {
    const created = new Date(2025, 0, 9, 8, 5).getTime();
    const updated = new Date(2025, 10, 23, 14, 7).getTime();
    expect(taskDatesLine({ createdAt: created, updatedAt: updated }, "en-US")).toBe(
      "Created Jan 9, 2025 · Updated Nov 23, 02:07 PM",
    );
    expect(taskDatesLine({ createdAt: created, updatedAt: updated }, "de-DE")).toBe(
      "Created 9. Jan. 2025 · Updated 23. Nov., 14:07",
    );
  });
});
