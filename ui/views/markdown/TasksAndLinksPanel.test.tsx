import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { FIRST_ROWS, NOTE_NOT_CREATED, SCAN_PAUSE_MS, TasksAndLinksPanel } from "./TasksAndLinksPanel";

interface HarnessOptions {
  initial: string;
  files?: { relativePath: string }[];
  createFile?: (folder: string, name: string, text?: string) => Promise<string>;
}

function setup({
  initial,
  files = [],
  createFile = vi.fn(async (folder: string, name: string) => `${folder}/${name}`),
}: HarnessOptions) {
  const edits: string[] = [];
  const opened: string[] = [];
  const messages: string[] = [];
  function Harness() {
    const [text, setText] = useState(initial);
    return (
      <TasksAndLinksPanel
        text={text}
        files={files}
        onEdit={(next) => {
          edits.push(next);
          setText(next);
        }}
        onOpen={(path) => {
          opened.push(path);
        }}
        createFile={createFile}
        onMessage={(message) => messages.push(message)}
      />
    );
  }
  render(<Harness />);
  return { edits, opened, messages, createFile, user: userEvent.setup() };
}

const expand = async (user: ReturnType<typeof userEvent.setup>) =>
  user.click(screen.getByRole("button", { name: "Document tasks and links" }));

describe("TasksAndLinksPanel", () => {
  it("is absent while the note has no item and no link", () => {
    setup({ initial: "plain text\n- [ ]no space" });
    expect(screen.queryByRole("region", { name: "Document tasks and links" })).not.toBeInTheDocument();
  });

  it("draws a long list in steps: the first rows at once, then every item and link", async () => {
    const lines = Array.from({ length: 3 * FIRST_ROWS }, (_, i) => `- [ ] item ${i}`);
    const { user } = setup({ initial: `${lines.join("\n")}\n[[Last link]]` });
    await expand(user);
    expect(screen.getAllByRole("checkbox")).toHaveLength(FIRST_ROWS);
    expect(await screen.findByRole("button", { name: "+ [[Last link]]" }, { timeout: 20_000 })).toBeInTheDocument();
    expect(screen.getAllByRole("checkbox")).toHaveLength(lines.length);
    expect(screen.getByRole("checkbox", { name: `item ${lines.length - 1}` })).not.toBeChecked();
  });

  it("starts closed and opens to show the items and links", async () => {
    const { user } = setup({ initial: "- [ ] one\n- [x] two\nsee [[Plan]]" });
    const toggle = screen.getByRole("button", { name: "Document tasks and links" });
    expect(toggle).toHaveAttribute("aria-expanded", "false");
    expect(screen.queryByRole("checkbox")).not.toBeInTheDocument();
    await expand(user);
    expect(toggle).toHaveAttribute("aria-expanded", "true");
    expect(screen.getByRole("checkbox", { name: "one" })).not.toBeChecked();
    expect(screen.getByRole("checkbox", { name: "two" })).toBeChecked();
    expect(screen.getByRole("button", { name: "+ [[Plan]]" })).toBeInTheDocument();
  });

  it("ticks an item indented by two spaces, rewriting only its line", async () => {
    const { user, edits } = setup({ initial: "# Day\n  - [ ] water plants\n- [X] call" });
    await expand(user);
    await user.click(screen.getByRole("checkbox", { name: "water plants" }));
    expect(edits).toEqual(["# Day\n  - [x] water plants\n- [X] call"]);
    expect(screen.getByRole("checkbox", { name: "water plants" })).toBeChecked();
    await user.click(screen.getByRole("checkbox", { name: "call" }));
    expect(edits[1]).toBe("# Day\n  - [x] water plants\n- [ ] call");
  });

  it("gives a CR LF note back with LF after a tick", async () => {
    const { user, edits } = setup({ initial: "a\r\n- [ ] b\r\nc\r\n" });
    await expand(user);
    await user.click(screen.getByRole("checkbox", { name: "b" }));
    expect(edits).toEqual(["a\n- [x] b\nc\n"]);
  });

  it("opens the first listed file a link names, ignoring case and ending", async () => {
    const files = [{ relativePath: "Notes/plan.md" }, { relativePath: "Archive/Plan.txt" }];
    const { user, opened, createFile } = setup({ initial: "[[Plan]] and [[plan]] and [[ Plan ]]", files });
    await expand(user);
    const buttons = screen.getAllByRole("button", { name: /\[\[/ });
    expect(buttons.map((button) => button.textContent)).toEqual(["[[Plan]]", "[[plan]]"]);
    await user.click(buttons[0]);
    await user.click(buttons[1]);
    expect(opened).toEqual(["Notes/plan.md", "Notes/plan.md"]);
    expect(createFile).not.toHaveBeenCalled();
  });

  it("creates a missing note once, in Notes, and opens it", async () => {
    let finish!: (path: string) => void;
    const createFile = vi.fn(() => new Promise<string>((resolve) => (finish = resolve)));
    const { user, opened } = setup({ initial: "[[Plan]]", createFile });
    await expand(user);
    const button = screen.getByRole("button", { name: "+ [[Plan]]" });
    await user.click(button);
    await user.click(button);
    expect(createFile).toHaveBeenCalledTimes(1);
    expect(createFile).toHaveBeenCalledWith("Notes", "Plan.md", "");
    finish("Notes/Plan.md");
    await waitFor(() => expect(opened).toEqual(["Notes/Plan.md"]));
  });

  it.each([
    ["[[a/b]]", "+ [[a/b]]", "This filename contains characters Windows cannot use.", false],
    ["[[CON]]", "+ [[CON]]", "This filename uses a name Windows reserves.", false],
  ])("refuses %s before any command with the reason", async (text, name, message) => {
    const { user, messages, createFile, opened } = setup({ initial: text });
    await expand(user);
    await user.click(screen.getByRole("button", { name }));
    expect(messages).toEqual([message]);
    expect(createFile).not.toHaveBeenCalled();
    expect(opened).toEqual([]);
  });

  it.each([
    [
      "the back end's text",
      async () => Promise.reject("A file with this name already exists."),
      "A file with this name already exists.",
    ],
    [
      "the interface's own message",
      async () => Promise.reject(new Error("Workspace files are available in the desktop app.")),
      "Workspace files are available in the desktop app.",
    ],
    ["a fixed text when the failure says nothing", async () => Promise.reject(""), NOTE_NOT_CREATED],
  ])("shows %s when the note cannot be created", async (_, createFile, message) => {
    const { user, messages, opened } = setup({ initial: "[[Plan]]", createFile });
    await expand(user);
    await user.click(screen.getByRole("button", { name: "+ [[Plan]]" }));
    await waitFor(() => expect(messages).toEqual([message]));
    expect(opened).toEqual([]);
  });
});

describe("TasksAndLinksPanel scanning", () => {
  afterEach(() => vi.useRealTimers());

  function draw(path: string, text: string) {
    return (
      <TasksAndLinksPanel
        path={path}
        text={text}
        files={[]}
        onEdit={() => {}}
        onOpen={() => {}}
        createFile={async () => ""}
        onMessage={() => {}}
      />
    );
  }

  it("follows typed text once typing pauses, and another tab's text at once", async () => {
    vi.useFakeTimers();
    const view = render(draw("a.md", "- [ ] one"));
    fireEvent.click(screen.getByRole("button", { name: "Document tasks and links" }));
    view.rerender(draw("a.md", "- [ ] one\n- [ ] tw"));
    act(() => vi.advanceTimersByTime(SCAN_PAUSE_MS - 50));
    view.rerender(draw("a.md", "- [ ] one\n- [ ] two"));
    act(() => vi.advanceTimersByTime(SCAN_PAUSE_MS - 50));
    expect(screen.getAllByRole("checkbox").map((box) => box.parentElement?.textContent)).toEqual(["one"]);
    act(() => vi.advanceTimersByTime(50));
    expect(screen.getAllByRole("checkbox").map((box) => box.parentElement?.textContent)).toEqual(["one", "two"]);

    view.rerender(draw("b.md", "- [x] other"));
    act(() => vi.advanceTimersByTime(20));
    expect(screen.getAllByRole("checkbox").map((box) => box.parentElement?.textContent)).toEqual(["other"]);
  });
});
