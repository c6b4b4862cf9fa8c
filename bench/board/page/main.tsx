// The figures page of bench/board_bench.mjs: the real BoardView over the real controller, with the
// board saved either to this browser's IndexedDB or through an instantly answering desktop shell.
import { createRoot, type Root } from "react-dom/client";
import { flushSync } from "react-dom";
import "./bench.css";
import { createDesktopBridge, type KivoShell } from "../../../ui/state/desktop/desktopBridge";
import { FakeShell } from "../../../ui/state/testing/fakeShell";
import { createDefaultWorkspace } from "../../../ui/state/domain/snapshot";
import type { ColumnId, Task, TaskStatus } from "../../../ui/state/domain/types";
import { WorkspaceStateController } from "../../../ui/state/core/workspaceController";
import { BoardView } from "../../../ui/views/board";

const COLUMNS: [ColumnId, number][] = [
  ["col_todo", 300],
  ["col_doing", 250],
  ["col_done", 250],
  ["col_parking", 200],
];
const STATUSES: TaskStatus[] = ["todo", "in_progress", "done", "important", "stopped"];

function corpus(): Task[] {
  const tasks: Task[] = [];
  let n = 0;
  for (const [column, count] of COLUMNS) {
    for (let i = 0; i < count; i += 1) {
      n += 1;
      tasks.push({
        id: `t${n}`,
        title: `Task ${n}: ${n % 3 === 0 ? "a longer title that wraps onto a second line of the card" : "short title"}`,
        note: n % 4 === 0 ? `Note for task ${n}, with enough words to be cut after forty characters.` : "",
        ownerName: n % 5 === 0 ? `Owner ${n % 17}` : "",
        ownerEmail: "",
        status: STATUSES[n % STATUSES.length],
        column,
        sortOrder: i + 1,
        createdAt: 1_700_000_000_000 + n,
        updatedAt: 1_700_000_000_000 + n,
      });
    }
  }
  return tasks;
}

/** The ids of the drawn cards with their places, as one text. */
function cardsDrawn(): string {
  return [...container.querySelectorAll("[data-task-id]")]
    .map((card) => `${card.getAttribute("data-task-id")}@${Math.round(card.getBoundingClientRect().top)}`)
    .join(" ");
}

/** A promise settled in a new task. */
function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });
}

/**
 * A promise of the moment after the next frame was painted: a task of the highest priority queued
 * from the frame's animation callback runs right after that frame, ahead of tasks queued before it
 * (such as the back end's reply to a save).
 */
function nextPaint(): Promise<number> {
  const scheduler = (globalThis as { scheduler?: { postTask(task: () => void, options: object): Promise<void> } })
    .scheduler;
  return new Promise((resolve) =>
    requestAnimationFrame(() => {
      if (scheduler) void scheduler.postTask(() => resolve(performance.now()), { priority: "user-blocking" });
      else void nextTask().then(() => resolve(performance.now()));
    }),
  );
}

let controller: WorkspaceStateController;
let root: Root | null = null;
const container = document.getElementById("root")!;

const api = {
  async setup(mode: "idb" | "desktop") {
    if (mode === "desktop") {
      const shell = new FakeShell();
      shell.backend.data = { ...shell.backend.data, tasks: corpus() };
      // The back end answers at once, but in a task of its own, as a reply crossing from the window's
      // process does.
      const replying: KivoShell = {
        invoke: (name, args) => nextTask().then(() => shell.invoke(name, args)),
        listen: (name, handler) => shell.listen(name, handler),
      };
      controller = new WorkspaceStateController({ native: true, bridge: createDesktopBridge(() => replying) });
      await controller.start();
    } else {
      controller = new WorkspaceStateController({ native: false });
      await controller.start();
      const answer = await controller.restoreData({ ...createDefaultWorkspace(), tasks: corpus() });
      if (!answer.ok) throw new Error(answer.error);
    }
    return controller.getSnapshot().data.tasks.length;
  },

  /** Milliseconds from mounting the board to the frame that shows it. */
  async firstDrawing() {
    root?.unmount();
    await nextPaint();
    const start = performance.now();
    root = createRoot(container);
    flushSync(() => root!.render(<BoardView controller={controller} />));
    const painted = await nextPaint();
    const first = container.querySelectorAll("[data-task-id]").length;
    // The columns draw the cards in sight and settle once those are measured: the frame after which
    // the drawn cards stay the same for two frames.
    let complete = painted;
    let drawn = cardsDrawn();
    for (let still = 0; still < 2;) {
      const frame = await nextPaint();
      const now = cardsDrawn();
      if (now === drawn) still += 1;
      else {
        still = 0;
        drawn = now;
        complete = frame;
      }
    }
    const all = drawn.split(" ").length;
    return { ms: painted - start, complete: complete - start, cards: { first, all } };
  },

  /**
   * Arms the timing of the next click: click -> next frame, click -> the frame showing the changed
   * status, controller change -> that frame.
   */
  armClick(taskId: string) {
    const badge = () => container.querySelector(`[data-task-id="${taskId}"] [data-status]`)!;
    const before = badge().getAttribute("data-status");
    return new Promise<void>((armed) => {
      let clickAt = 0;
      let changedAt = 0;
      const unsubscribe = controller.subscribe(() => {
        if (!changedAt) changedAt = performance.now();
      });
      window.addEventListener(
        "click",
        (event) => {
          clickAt = event.timeStamp;
          void nextPaint().then((frame) => {
            (window as never as { nextFrame: number }).nextFrame = frame - clickAt;
          });
        },
        { capture: true, once: true },
      );
      const observer = new MutationObserver(() => {
        if (badge().getAttribute("data-status") === before) return;
        observer.disconnect();
        void nextPaint().then((frame) => {
          unsubscribe();
          (window as never as { clickResult: unknown }).clickResult = {
            nextFrame: (window as never as { nextFrame: number }).nextFrame,
            changed: frame - clickAt,
            render: frame - changedAt,
          };
        });
      });
      observer.observe(container, { attributes: true, subtree: true, attributeFilter: ["data-status"] });
      armed();
    });
  },

  /** Arms the timing of the next drop: release -> next frame, release -> the frame with the card moved. */
  armDrop(taskId: string) {
    const column = () =>
      container
        .querySelector(`[data-task-id="${taskId}"]`)
        ?.closest("[data-column-area]")
        ?.getAttribute("data-column-area");
    const card = () => container.querySelector(`[data-task-id="${taskId}"]`);
    const beforeColumn = column();
    // The card's place among the drawn cards of its column, top to bottom.
    const place = () => {
      const area = card()?.closest("[data-column-area]");
      return area ? [...area.querySelectorAll("[data-task-id]")].indexOf(card()!) : -1;
    };
    const beforeIndex = place();
    let releaseAt = 0;
    let changedAt = 0;
    const unsubscribe = controller.subscribe(() => {
      if (releaseAt && !changedAt) changedAt = performance.now();
    });
    window.addEventListener(
      "pointerup",
      (event) => {
        releaseAt = event.timeStamp;
        void nextPaint().then((frame) => {
          (window as never as { nextFrame: number }).nextFrame = frame - releaseAt;
        });
      },
      { capture: true, once: true },
    );
    const observer = new MutationObserver(() => {
      const index = place();
      if (column() === beforeColumn && index === beforeIndex) return;
      observer.disconnect();
      void nextPaint().then((frame) => {
        unsubscribe();
        (window as never as { dropResult: unknown }).dropResult = {
          nextFrame: (window as never as { nextFrame: number }).nextFrame,
          changed: frame - releaseAt,
          render: frame - changedAt,
        };
      });
    });
    observer.observe(container, { childList: true, subtree: true, attributes: true, attributeFilter: ["style"] });
  },

  /** Arms the timing of a click on the button that does nothing: the floor of click -> next frame. */
  armInertClick() {
    window.addEventListener(
      "click",
      (event) => {
        const clickAt = event.timeStamp;
        void nextPaint().then((frame) => {
          (window as never as { inertResult: number }).inertResult = frame - clickAt;
        });
      },
      { capture: true, once: true },
    );
  },

  tasks: () => controller.getSnapshot().data.tasks,
};

(window as never as { boardBench: typeof api }).boardBench = api;
(window as never as { benchReady: boolean }).benchReady = true;
