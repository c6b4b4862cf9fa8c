import { act, render, screen, waitFor } from "@testing-library/react";
import { IDBFactory } from "fake-indexeddb";
import { StrictMode } from "react";
import { describe, expect, it } from "vitest";
import {
  shallowEqual,
  useWorkspaceController,
  useWorkspaceSelector,
  useWorkspaceState,
  WorkspaceUpdates,
  type WorkspaceUpdateMode,
} from "./react";
import { LEGACY_THEME_KEY } from "../domain/snapshot";
import { WorkspaceStateController, selectTasks } from "./workspaceController";

let captured: WorkspaceStateController | null = null;

function Probe({ factory }: { factory: IDBFactory }) {
  const controller = useWorkspaceController({ native: false, indexedDB: factory });
  captured = controller;
  const state = useWorkspaceState(controller);
  if (!state.ready) return <p>Preparing your local workspace…</p>;
  return (
    <p>
      theme {state.data.settings.theme}, {state.data.tasks.length} tasks, {state.storageHealth}
    </p>
  );
}

describe("React bindings", () => {
  it("start once under a double mount and re-render on every change", async () => {
    window.localStorage.setItem(LEGACY_THEME_KEY, "light");
    const factory = new IDBFactory();
    render(
      <StrictMode>
        <Probe factory={factory} />
      </StrictMode>,
    );
    expect(screen.getByText("Preparing your local workspace…")).toBeInTheDocument();
    expect(await screen.findByText("theme light, 0 tasks, migration-completed")).toBeInTheDocument();

    await act(async () => {
      await captured!.addTask("One", "col_todo");
    });
    expect(screen.getByText("theme light, 1 tasks, backup-recommended")).toBeInTheDocument();
  });
});

describe("useWorkspaceSelector", () => {
  it("re-renders a view only when its slice changes", async () => {
    const workspace = new WorkspaceStateController({ native: false, indexedDB: new IDBFactory(), localStorage: null });
    await workspace.start();
    const renders = { board: 0, note: 0, shell: 0 };
    const seenShell: object[] = [];

    function Board() {
      const tasks = useWorkspaceSelector(workspace, selectTasks);
      renders.board += 1;
      return <p>{tasks.length} tasks</p>;
    }
    function Note({ date }: { date: string }) {
      const text = useWorkspaceSelector(workspace, (s) => s.data.dailyNotes[date] ?? "");
      renders.note += 1;
      return <p>note {text}</p>;
    }
    function Shell() {
      // An inline selector building a new object each time: equal slices keep the same object.
      const slice = useWorkspaceSelector(
        workspace,
        (s) => ({ name: s.data.workspace.name, health: s.storageHealth }),
        shallowEqual,
      );
      renders.shell += 1;
      seenShell.push(slice);
      return <p>{slice.name}</p>;
    }

    const view = render(
      <>
        <Board />
        <Note date="2025-01-02" />
        <Shell />
      </>,
    );
    expect(renders).toEqual({ board: 1, note: 1, shell: 1 });

    await act(async () => {
      await workspace.saveNote("2025-01-02", "typed");
    });
    expect(screen.getByText("note typed")).toBeInTheDocument();
    expect(renders.board).toBe(1);

    await act(async () => {
      await workspace.addTask("One", "col_todo");
    });
    expect(screen.getByText("1 tasks")).toBeInTheDocument();
    expect(renders.board).toBe(2);
    const noteRenders = renders.note;

    await act(async () => {
      await workspace.addTask("Two", "col_todo");
    });
    expect(renders.note).toBe(noteRenders);

    // A different selector (another date) answers its own slice at once.
    view.rerender(
      <>
        <Board />
        <Note date="2025-01-03" />
        <Shell />
      </>,
    );
    expect(screen.getByText("note")).toBeInTheDocument();
    // The rerender gave the shell a new selector function; its equal slice kept its identity.
    expect(seenShell.length).toBeGreaterThan(1);
    expect(seenShell[seenShell.length - 1]).toBe(seenShell[seenShell.length - 2]);
    workspace.stop();
  });

  it.each([
    ["the same object", { a: 1 }, "same", true],
    ["equal fields", { a: 1, b: "x" }, { a: 1, b: "x" }, true],
    ["a different field", { a: 1 }, { a: 2 }, false],
    ["an extra field", { a: 1 }, { a: 1, b: undefined }, false],
    ["nested objects compared by identity", { a: [1] }, { a: [1] }, false],
    ["numbers", 1, 1, true],
    ["null and an object", null, {}, false],
  ])("shallowEqual: %s", (_name, a, b, expected) => {
    expect(shallowEqual(a, b === "same" ? a : b)).toBe(expected);
  });
});

describe("WorkspaceUpdates", () => {
  it("renders a change at once, in the background, or once the part is shown again", async () => {
    const workspace = new WorkspaceStateController({ native: false, indexedDB: new IDBFactory(), localStorage: null });
    await workspace.start();
    const renders: Record<string, number> = {};
    function Count({ label }: { label: string }) {
      const tasks = useWorkspaceSelector(workspace, selectTasks);
      renders[label] = (renders[label] ?? 0) + 1;
      return (
        <p data-testid={label}>
          {label} {tasks.length}
        </p>
      );
    }
    function Page({ hidden }: { hidden: WorkspaceUpdateMode }) {
      return (
        <>
          <Count label="default" />
          <WorkspaceUpdates value="in-background">
            <Count label="background" />
          </WorkspaceUpdates>
          <WorkspaceUpdates value={hidden}>
            <Count label="hidden" />
          </WorkspaceUpdates>
        </>
      );
    }
    const shown = () => ["default", "background", "hidden"].map((label) => screen.getByTestId(label).textContent);
    const view = render(<Page hidden="when-shown" />);
    expect(shown()).toEqual(["default 0", "background 0", "hidden 0"]);
    const hiddenRenders = renders.hidden;

    // Outside act, so React schedules as in the page. A listener added last sees the page right
    // after the change's urgent render (a microtask), before any background render (a later task).
    const actEnvironment = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
    actEnvironment.IS_REACT_ACT_ENVIRONMENT = false;
    let afterUrgentRender: (string | null)[] = [];
    const stop = workspace.subscribe(() => queueMicrotask(() => (afterUrgentRender = shown())));
    try {
      await workspace.addTask("One", "col_todo");
      await waitFor(() => expect(shown()).toEqual(["default 1", "background 1", "hidden 0"]));
    } finally {
      stop();
      actEnvironment.IS_REACT_ACT_ENVIRONMENT = true;
    }
    expect(afterUrgentRender).toEqual(["default 1", "background 0", "hidden 0"]);
    expect(renders.hidden).toBe(hiddenRenders);

    // Shown again: the current slice, and then changes at once.
    view.rerender(<Page hidden="at-once" />);
    await waitFor(() => expect(shown()).toEqual(["default 1", "background 1", "hidden 1"]));
    await act(async () => {
      await workspace.addTask("Two", "col_todo");
    });
    expect(shown()).toEqual(["default 2", "background 2", "hidden 2"]);

    // Hidden again: it keeps what it showed.
    view.rerender(<Page hidden="when-shown" />);
    await act(async () => {
      await workspace.addTask("Three", "col_todo");
    });
    expect(shown()).toEqual(["default 3", "background 3", "hidden 2"]);
    workspace.stop();
  });
});
