import type { ReactNode } from "react";
import { twMerge } from "tailwind-merge";

/**
 * The dimmed layer under a modal dialog, centring it. With `onClose`, a press that starts on the
 * layer itself closes the dialog; one that starts inside the dialog (a text selection dragged out of
 * it, say) never does. `className` adjusts the layer (its stacking or its shade).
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
  return (
    <div
      className={twMerge(
        "fixed inset-0 z-50 flex items-center justify-center bg-slate-950/60 p-4 backdrop-blur-sm",
        className,
      )}
      onMouseDown={
        onClose &&
        ((event) => {
          if (event.target === event.currentTarget) onClose();
        })
      }
    >
      {children}
    </div>
  );
}
