import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Task, TaskStatus } from "../../state/domain/types";
import { MeetingTimer } from "./MeetingTimer";

function task(id: string, status: TaskStatus, ownerName = ""): Task {
  return {
    id,
    title: `Task ${id}`,
    note: "",
    ownerName,
    ownerEmail: "",
    status,
    column: "col_todo",
    sortOrder: 1,
    createdAt: 1,
    updatedAt: 1,
  };
}

describe("meeting timer", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const tick = (seconds: number) => act(() => vi.advanceTimersByTime(seconds * 1000));
  const overlay = () => screen.queryByRole("dialog", { name: "Meeting in progress" });

  it("counts while the overlay is hidden, and starts again from 00:00 after the end", () => {
    render(<MeetingTimer tasks={[]} />);
    const start = screen.getByRole("button", { name: "Meeting" });
    expect(start).toHaveAttribute("title", "Start meeting timer");
    fireEvent.click(start);
    expect(overlay()).toBeInTheDocument();
    expect(within(overlay()!).getByText("No tasks yet.")).toBeInTheDocument();
    tick(2);
    expect(within(overlay()!).getByText("00:02")).toBeInTheDocument();

    fireEvent.click(within(overlay()!).getByRole("button", { name: "Close" }));
    expect(overlay()).not.toBeInTheDocument();
    tick(63);
    fireEvent.click(screen.getByRole("button", { name: "01:05" }));
    expect(within(overlay()!).getByText("01:05")).toBeInTheDocument();
    fireEvent.mouseDown(overlay()!.parentElement!);
    expect(overlay()).not.toBeInTheDocument();
    tick(3660);
    expect(screen.getByRole("button", { name: "1:02:05" })).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "End meeting" }));
    expect(screen.queryByRole("button", { name: "1:02:05" })).not.toBeInTheDocument();
    tick(5);
    fireEvent.click(screen.getByRole("button", { name: "Meeting" }));
    expect(within(overlay()!).getByText("00:00")).toBeInTheDocument();
    fireEvent.click(within(overlay()!).getByRole("button", { name: "End meeting" }));
    expect(overlay()).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Meeting" })).toBeInTheDocument();
  });

  it("lists every task grouped by status, with owners, leaving out empty groups", () => {
    render(
      <MeetingTimer
        tasks={[task("1", "todo", "Ana"), task("2", "stopped"), task("3", "important"), task("4", "todo")]}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Meeting" }));
    const groups = within(overlay()!).getAllByRole("region");
    expect(groups.map((group) => [group.getAttribute("aria-label"), group.querySelector("h3")!.textContent])).toEqual([
      ["Blocked", "🚫Blocked2"],
      ["Not Started", "⬜Not Started2"],
    ]);
    expect(
      within(groups[0])
        .getAllByRole("listitem")
        .map((item) => item.textContent),
    ).toEqual(["●Task 2", "●Task 3"]);
    expect(
      within(groups[1])
        .getAllByRole("listitem")
        .map((item) => item.textContent),
    ).toEqual(["●Task 1Ana", "●Task 4"]);
  });
});
