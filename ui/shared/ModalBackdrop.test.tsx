import { render } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { ModalBackdrop } from "./ModalBackdrop";

function Dialogs({ first, second, onClose }: { first: boolean; second: boolean; onClose?: () => void }) {
  return (
    <main>
      {first && (
        <ModalBackdrop onClose={onClose}>
          <div role="dialog" aria-label="First">
            <input aria-label="Field" />
          </div>
        </ModalBackdrop>
      )}
      {second && (
        <ModalBackdrop>
          <div role="dialog" aria-label="Second" />
        </ModalBackdrop>
      )}
    </main>
  );
}

const blurred = () => document.body.hasAttribute("data-dialog-open");

describe("ModalBackdrop", () => {
  it("puts its layer at the end of the body and blurs the page behind while any dialog is open", () => {
    const view = render(<Dialogs first second={false} />);
    const layer = document.querySelector("[data-dialog-layer]")!;
    expect(layer.parentElement).toBe(document.body);
    expect(view.container.contains(layer)).toBe(false);
    expect(blurred()).toBe(true);

    view.rerender(<Dialogs first second />);
    view.rerender(<Dialogs first={false} second />);
    expect(blurred()).toBe(true);
    view.rerender(<Dialogs first={false} second={false} />);
    expect(blurred()).toBe(false);
    expect(document.querySelector("[data-dialog-layer]")).toBeNull();

    view.rerender(<Dialogs first second={false} />);
    view.unmount();
    expect(blurred()).toBe(false);
  });

  it("closes on a press that starts on the layer, not on one inside the dialog", async () => {
    const onClose = vi.fn();
    const user = userEvent.setup();
    render(<Dialogs first second={false} onClose={onClose} />);
    await user.pointer({ keys: "[MouseLeft>]", target: document.querySelector("input")! });
    await user.pointer({ keys: "[/MouseLeft]", target: document.querySelector("[data-dialog-layer]")! });
    expect(onClose).not.toHaveBeenCalled();
    await user.click(document.querySelector("[data-dialog-layer]")!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("keeps the focus inside, makes the page behind inert and gives the focus back to the opener", async () => {
    const user = userEvent.setup();
    function Page({ open }: { open: boolean }) {
      return (
        <main>
          <button type="button">Opener</button>
          <button type="button">Elsewhere</button>
          {open && (
            <ModalBackdrop>
              <div role="dialog" aria-label="Editor">
                <input aria-label="Title" />
                <button type="button" disabled>
                  Disabled
                </button>
                <button type="button">Close</button>
              </div>
            </ModalBackdrop>
          )}
        </main>
      );
    }
    const view = render(<Page open={false} />);
    const opener = document.querySelector("button")!;
    opener.focus();
    view.rerender(<Page open />);
    const field = document.querySelector<HTMLInputElement>('input[aria-label="Title"]')!;
    const close = [...document.querySelectorAll("button")].find((button) => button.textContent === "Close")!;
    expect(document.activeElement).toBe(field);
    expect(view.container.hasAttribute("inert")).toBe(true);

    await user.tab();
    expect(document.activeElement).toBe(close);
    await user.tab();
    expect(document.activeElement).toBe(field);
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(close);

    view.rerender(<Page open={false} />);
    expect(view.container.hasAttribute("inert")).toBe(false);
    expect(document.activeElement).toBe(opener);
  });
});
