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
});
