import { act, lazy, Suspense } from "react";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { afterNextPaint, lazyModule } from "./lazyModule";
import { boardModule, LazyBoardView, LazySettingsView, lazyPart, settingsModule } from "./LazyViews";
import { fakeOperations } from "./testing/shellFixtures";

function Greeting({ name }: { name: string }) {
  return <p>Hello {name}</p>;
}

/** A module whose load the test settles by hand. */
function heldModule() {
  let settle!: { resolve(): void; reject(error: Error): void };
  const load = vi.fn(
    () =>
      new Promise<{ Greeting: typeof Greeting }>((resolve, reject) => {
        settle = { resolve: () => resolve({ Greeting }), reject };
      }),
  );
  return { part: lazyModule(load, (module) => module.Greeting), load, settle: () => settle };
}

describe("lazyModule", () => {
  it("loads once however often it is asked, and tells when it is there", async () => {
    const { part, load, settle } = heldModule();
    expect(part.loaded()).toBeNull();
    const first = part.preload();
    const second = part.preload();
    expect(load).toHaveBeenCalledTimes(1);
    settle().resolve();
    await expect(first).resolves.toBe(Greeting);
    await expect(second).resolves.toBe(Greeting);
    expect(part.loaded()).toBe(Greeting);
    void part.factory();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("tries the load again after a failure", async () => {
    const { part, load, settle } = heldModule();
    const failed = part.preload();
    settle().reject(new Error("no such file"));
    await expect(failed).rejects.toThrow("no such file");
    expect(part.loaded()).toBeNull();
    const again = part.preload();
    expect(load).toHaveBeenCalledTimes(2);
    settle().resolve();
    await expect(again).resolves.toBe(Greeting);
  });

  it("once loaded, a lazy component renders in its first commit without the fallback", async () => {
    const { part, settle } = heldModule();
    const loading = part.preload();
    settle().resolve();
    await loading;
    const Part = lazy(part.factory);
    const fallback = vi.fn(() => <p>Loading…</p>);
    const Fallback = fallback;
    render(
      <Suspense fallback={<Fallback />}>
        <Part name="board" />
      </Suspense>,
    );
    expect(screen.getByText("Hello board")).toBeInTheDocument();
    expect(fallback).not.toHaveBeenCalled();
  });

  it("before the load, the fallback shows until the component arrives", async () => {
    const { part, settle } = heldModule();
    const Part = lazy(part.factory);
    render(
      <Suspense fallback={<p role="status">Loading…</p>}>
        <Part name="board" />
      </Suspense>,
    );
    expect(screen.getByRole("status")).toHaveTextContent("Loading…");
    await act(async () => settle().resolve());
    expect(await screen.findByText("Hello board")).toBeInTheDocument();
    expect(screen.queryByRole("status")).not.toBeInTheDocument();
  });
});

describe("afterNextPaint", () => {
  it("runs the work after a frame, and not at all once cancelled", async () => {
    const ran: string[] = [];
    afterNextPaint(() => ran.push("kept"));
    const cancel = afterNextPaint(() => ran.push("cancelled"));
    cancel();
    expect(ran).toEqual([]);
    await waitFor(() => expect(ran).toEqual(["kept"]));
  });
});

describe("the board and settings parts", () => {
  it("are separate modules of the board and settings features", async () => {
    const [board, settings] = await Promise.all([boardModule.preload(), settingsModule.preload()]);
    const [boardFeature, settingsFeature] = await Promise.all([import("../board"), import("../settings")]);
    expect(board).toBe(boardFeature.BoardView);
    expect(settings).toBe(settingsFeature.SettingsView);
  });

  it("show the board and the settings dialog once loaded", async () => {
    await Promise.all([boardModule.preload(), settingsModule.preload()]);
    const controller = fakeOperations();
    render(
      <>
        <LazyBoardView controller={controller} />
        <LazySettingsView controller={controller} onClose={() => {}} />
      </>,
    );
    expect(screen.getByRole("region", { name: "Board" })).toBeInTheDocument();
    expect(screen.getByRole("dialog", { name: "Settings" })).toBeInTheDocument();
    expect(screen.queryByText("Loading…")).not.toBeInTheDocument();
  });
});

describe("a part that fails to load", () => {
  it("says so instead of a blank window, and Try again loads it", async () => {
    const { part, settle } = heldModule();
    // The same shape as the shell's parts: a boundary around a lazy component per attempt.
    const LazyPart = lazyPart(part, false);
    render(<LazyPart name="again" />);
    await act(async () => settle().reject(new Error("not served")));
    expect(await screen.findByRole("alert")).toHaveTextContent("This part of the window could not be loaded.");
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByRole("status")).toHaveTextContent("Loading…");
    await act(async () => settle().resolve());
    expect(await screen.findByText("Hello again")).toBeInTheDocument();
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });
});
