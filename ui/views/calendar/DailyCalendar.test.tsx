import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { CALENDAR_FOOTNOTES, DailyCalendar } from "./DailyCalendar";

const NOW = () => new Date(2026, 11, 15, 9, 30); // 15 December 2026, local time

/** A calendar whose selection is held by its owner, as the documents view holds it. */
function Owner(props: { initial: string; notes?: string[]; native?: boolean; onSelect?: (key: string) => void }) {
  const [selected, setSelected] = useState(props.initial);
  const [shown, setShown] = useState(true);
  return (
    <div>
      <button type="button" onClick={() => setSelected("2026-03-10")}>
        Activate March tab
      </button>
      <button type="button" onClick={() => setShown((value) => !value)}>
        Toggle calendar
      </button>
      {shown && (
        <DailyCalendar
          selectedDate={selected}
          datesWithNotes={new Set(props.notes ?? [])}
          native={props.native ?? true}
          now={NOW}
          onSelectDate={(key) => {
            setSelected(key);
            props.onSelect?.(key);
          }}
        />
      )}
    </div>
  );
}

const heading = () =>
  screen.getByText(/^(January|February|March|April|May|June|July|August|September|October|November|December) \d{4}$/);
const day = (key: string) => screen.getByRole("button", { name: key });

describe("DailyCalendar", () => {
  it("shows the card's texts, Sunday-first weekdays and the selected date's month", () => {
    render(<Owner initial="2026-02-14" />);
    const card = screen.getByRole("complementary", { name: "Calendar" });
    expect(within(card).getByText("Calendar")).toBeInTheDocument();
    expect(within(card).getByRole("button", { name: "Today" })).toBeInTheDocument();
    expect(within(card).getByRole("button", { name: "Previous month" })).toBeInTheDocument();
    expect(within(card).getByRole("button", { name: "Next month" })).toBeInTheDocument();
    expect(heading()).toHaveTextContent("February 2026");
    const weekdays = ["Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"].map((name) => within(card).getByText(name));
    expect(weekdays).toHaveLength(7);
    // A 28-day February beginning on a Sunday: exactly 28 day buttons.
    expect(within(card).getAllByRole("button", { name: /^\d{4}-\d{2}-\d{2}$/ })).toHaveLength(28);
    expect(day("2026-02-14")).toHaveTextContent("14");
    expect(day("2026-02-14")).toHaveAttribute("aria-pressed", "true");
    expect(within(card).getByText(CALENDAR_FOOTNOTES.desktop)).toBeInTheDocument();
  });

  it("shows the browser footnote in the browser", () => {
    render(<Owner initial="2026-02-14" native={false} />);
    expect(screen.getByText("This browser view is for development and backup migration.")).toBeInTheDocument();
    expect(screen.queryByText("Daily notes are ordinary Markdown files in your Workspace.")).not.toBeInTheDocument();
  });

  it("moves across year ends with the month buttons", async () => {
    const user = userEvent.setup();
    render(<Owner initial="2026-01-20" />);
    await user.click(screen.getByRole("button", { name: "Previous month" }));
    expect(heading()).toHaveTextContent("December 2025");
    expect(day("2025-12-31")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Next month" }));
    await user.click(screen.getByRole("button", { name: "Next month" }));
    await user.click(screen.getByRole("button", { name: "Next month" }));
    expect(heading()).toHaveTextContent("March 2026");
  });

  it("selects a dimmed day of the next month, shows that month and reports the date", async () => {
    const user = userEvent.setup();
    const onSelect = vi.fn();
    render(<Owner initial="2026-12-15" onSelect={onSelect} />);
    await user.click(day("2027-01-02"));
    expect(onSelect).toHaveBeenCalledWith("2027-01-02");
    expect(heading()).toHaveTextContent("January 2027");
    expect(day("2027-01-02")).toHaveAttribute("aria-pressed", "true");
  });

  it("Today selects today's date and shows its month", async () => {
    const user = userEvent.setup();
    const onSelect = vi.fn();
    render(<Owner initial="2025-06-03" onSelect={onSelect} />);
    expect(day("2025-06-03")).toHaveAttribute("aria-pressed", "true");
    await user.click(screen.getByRole("button", { name: "Today" }));
    expect(onSelect).toHaveBeenLastCalledWith("2026-12-15");
    expect(heading()).toHaveTextContent("December 2026");
    expect(day("2026-12-15")).toHaveAttribute("aria-current", "date");
  });

  it("keeps the shown month when the selection moves from outside, and comes back at the selection's month", async () => {
    const user = userEvent.setup();
    render(<Owner initial="2026-12-15" />);
    await user.click(screen.getByRole("button", { name: "Activate March tab" }));
    expect(heading()).toHaveTextContent("December 2026");
    await user.click(screen.getByRole("button", { name: "Toggle calendar" }));
    await user.click(screen.getByRole("button", { name: "Toggle calendar" }));
    expect(heading()).toHaveTextContent("March 2026");
    expect(day("2026-03-10")).toHaveAttribute("aria-pressed", "true");
  });

  it("puts a dot on the dates with notes, also on dimmed days", () => {
    render(<Owner initial="2026-12-15" notes={["2026-12-15", "2026-12-02", "2026-11-30", "2027-01-02"]} />);
    const dotted = (key: string) => day(key).querySelector("[data-note-dot]") !== null;
    expect(dotted("2026-12-15")).toBe(true);
    expect(dotted("2026-12-02")).toBe(true);
    expect(dotted("2026-11-30")).toBe(true);
    expect(dotted("2027-01-02")).toBe(true);
    expect(dotted("2026-12-03")).toBe(false);
    expect(dotted("2026-11-29")).toBe(false);
  });
});
