import { act, render, screen } from "@testing-library/react";
import { IDBFactory } from "fake-indexeddb";
import { StrictMode } from "react";
import { describe, expect, it } from "vitest";
import { useWorkspaceController, useWorkspaceState } from "./react";
import { LEGACY_THEME_KEY } from "./snapshot";
import type { WorkspaceStateController } from "./workspaceController";

let captured: WorkspaceStateController | null = null;

function Probe({ factory }: { factory: IDBFactory }) {
  const controller = useWorkspaceController({ native: false, indexedDB: factory });
  captured = controller;
  const state = useWorkspaceState(controller);
  if (!state.ready) return <p>Preparing your local workspace…</p>;
  return (
    <p>
      theme {state.data.settings.theme}, {state.tasks.length} tasks, {state.storageHealth}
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
