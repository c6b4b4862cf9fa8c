import { useLayoutEffect, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { twMerge } from "tailwind-merge";

/** How many dialogs are open; while any is, the page behind them is blurred (see styles.css). */
let openDialogs = 0;

function useBlurBehind(): void {
  useLayoutEffect(() => {
    openDialogs += 1;
    document.body.setAttribute("data-dialog-open", "");
    return () => {
      openDialogs -= 1;
      if (openDialogs === 0) document.body.removeAttribute("data-dialog-open");
    };
  }, []);
}

/**
 * The dimmed layer under a modal dialog, centring it, placed at the end of the page's body; while it
 * is open the rest of the page is blurred with a filter, which is drawn again only when what is behind
 * changes (a backdrop blur on the layer would be drawn again on every change in the dialog, a long
 * frame where the display is drawn without a graphics card, and the desktop window draws none). With
 * `onClose`, a press that starts on the layer itself closes the dialog; one that starts inside the
 * dialog (a text selection dragged out of it, say) never does. `className` adjusts the layer (its
 * stacking or its shade).
 */
export function ModalBackdrop({
  onClose,
  className,
  children,
}: {
  onClose?: () => void;
  className?: string;
  children: ReactNode;
}) {
  useBlurBehind();
  return createPortal(
    <div
      data-dialog-layer=""
      className={twMerge("fixed inset-0 z-50 flex items-center justify-center bg-slate-950/60 p-4", className)}
      onMouseDown={
        onClose &&
        ((event) => {
          if (event.target === event.currentTarget) onClose();
        })
      }
    >
      {children}
    </div>,
    document.body,
  );
}
