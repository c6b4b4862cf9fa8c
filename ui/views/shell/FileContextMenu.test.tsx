import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { FileContextMenu } from "./FileContextMenu";

function renderMenu(x: number, y: number) {
  const onClose = vi.fn();
  const onOpenFile = vi.fn();
  render(<FileContextMenu menu={{ path: "Projects/plan.md", x, y }} onClose={onClose} onOpenFile={onOpenFile} />);
  return { onClose, onOpenFile, menu: screen.getByRole("menu", { name: "Actions for Projects/plan.md" }) };
}

describe("file context menu", () => {
  it("opens near the bottom-right corner 190 px from the right and 100 px from the bottom", () => {
    window.innerWidth = 1024;
    window.innerHeight = 768;
    const { menu } = renderMenu(1020, 760);
    expect(menu.style.left).toBe("834px");
    expect(menu.style.top).toBe("668px");
    expect(menu.style.width).toBe("176px");
  });

  it("gives the first item the focus", () => {
    renderMenu(100, 100);
    expect(screen.getByRole("menuitem", { name: "Open" })).toHaveFocus();
  });

  it.each(["Open", "Open in New Tab"])('"%s" opens the file and closes the menu', async (name) => {
    const { onClose, onOpenFile } = renderMenu(100, 100);
    await userEvent.click(screen.getByRole("menuitem", { name }));
    expect(onOpenFile).toHaveBeenCalledWith("Projects/plan.md");
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("closes on Escape and on the backdrop without opening anything", async () => {
    const { onClose, onOpenFile } = renderMenu(100, 100);
    await userEvent.keyboard("{Escape}");
    await userEvent.click(screen.getByRole("button", { name: "Close note menu" }));
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(onOpenFile).not.toHaveBeenCalled();
  });
});
