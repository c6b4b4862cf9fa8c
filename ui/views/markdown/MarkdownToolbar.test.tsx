import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useRef, useState } from "react";
import { describe, expect, it, vi } from "vitest";
import type { TextEditorHandle } from "../../shared/textEditorHandle";
import { MarkdownToolbar } from "./MarkdownToolbar";

function Editor({
  initial,
  onUndo = () => {},
  onRedo = () => {},
}: {
  initial: string;
  onUndo?: () => void;
  onRedo?: () => void;
}) {
  const [text, setText] = useState(initial);
  const field = useRef<HTMLTextAreaElement>(null);
  // A plain text area stands in for the note editor here.
  const editor = useRef<TextEditorHandle>({
    selection: () => ({ start: field.current!.selectionStart, end: field.current!.selectionEnd }),
    select(start, end) {
      field.current!.focus();
      field.current!.setSelectionRange(start, end);
    },
  });
  return (
    <div>
      <MarkdownToolbar editor={editor} text={text} onEdit={(next) => setText(next)} onUndo={onUndo} onRedo={onRedo} />
      <textarea aria-label="Note" ref={field} value={text} onChange={(event) => setText(event.target.value)} />
    </div>
  );
}

const area = () => screen.getByRole("textbox", { name: "Note" }) as HTMLTextAreaElement;

describe("MarkdownToolbar", () => {
  it("offers Undo, Redo and the nine commands, each named by its tooltip, in order", () => {
    render(<Editor initial="" />);
    const names = screen
      .getAllByRole("button")
      .map((button) => [button.getAttribute("aria-label"), button.getAttribute("title")]);
    const expected = [
      "Undo",
      "Redo",
      "Heading",
      "Bold",
      "Italic",
      "Link",
      "Bullet list",
      "Numbered list",
      "Checklist",
      "Code",
      "Quote",
    ];
    expect(names).toEqual(expected.map((name) => [name, name]));
  });

  it("applies a command to the live selection and puts the focus and the new selection back", async () => {
    const user = userEvent.setup();
    render(<Editor initial="a cat sat" />);
    act(() => area().setSelectionRange(2, 5));
    await user.click(screen.getByRole("button", { name: "Bold" }));
    expect(area().value).toBe("a **cat** sat");
    await waitFor(() => expect(document.activeElement).toBe(area()));
    expect([area().selectionStart, area().selectionEnd]).toEqual([4, 7]);
    expect(area().value.slice(area().selectionStart, area().selectionEnd)).toBe("cat");
  });

  it("inserts the placeholder at the caret and selects it", async () => {
    const user = userEvent.setup();
    render(<Editor initial="ab" />);
    act(() => area().setSelectionRange(1, 1));
    await user.click(screen.getByRole("button", { name: "Numbered list" }));
    expect(area().value).toBe("a1. List itemb");
    await waitFor(() => expect([area().selectionStart, area().selectionEnd]).toEqual([1, 13]));
  });

  it("hands Undo and Redo to the editor", async () => {
    const user = userEvent.setup();
    const onUndo = vi.fn();
    const onRedo = vi.fn();
    render(<Editor initial="" onUndo={onUndo} onRedo={onRedo} />);
    await user.click(screen.getByRole("button", { name: "Undo" }));
    await user.click(screen.getByRole("button", { name: "Redo" }));
    await user.click(screen.getByRole("button", { name: "Redo" }));
    expect(onUndo).toHaveBeenCalledTimes(1);
    expect(onRedo).toHaveBeenCalledTimes(2);
  });
});
