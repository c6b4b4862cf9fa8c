import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type ReactNode,
  type RefObject,
} from "react";
import { createPortal } from "react-dom";
import { twMerge } from "tailwind-merge";

/** How many dialogs are open; while any is, the page behind them is blurred (see styles.css). */
let openDialogs = 0;

/** The page's parts made inert while a dialog is open (everything but the dialog layers). */
let madeInert: Element[] = [];

function useBlurBehind(): void {
  useLayoutEffect(() => {
    openDialogs += 1;
    document.body.setAttribute("data-dialog-open", "");
    if (openDialogs === 1) {
      madeInert = [...document.body.children].filter(
        (element) => !element.hasAttribute("data-dialog-layer") && !element.hasAttribute("inert"),
      );
      for (const element of madeInert) element.setAttribute("inert", "");
    }
    return () => {
      openDialogs -= 1;
      if (openDialogs === 0) {
        document.body.removeAttribute("data-dialog-open");
        for (const element of madeInert) element.removeAttribute("inert");
        madeInert = [];
      }
    };
  }, []);
}

const TABBABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex], [contenteditable="true"]';

/** The controls of the layer that Tab reaches, in document order. */
function tabbables(layer: HTMLElement): HTMLElement[] {
  return [...layer.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (element) => element.tabIndex >= 0 && (element.checkVisibility?.() ?? true),
  );
}

/**
 * The keyboard focus stays in the dialog and goes back to where it was when the dialog closes: the
 * page behind is inert, Tab wraps from the last control to the first (Shift+Tab the other way), the
 * first control takes the focus unless the dialog placed it itself.
 */
function useFocusInside(layer: RefObject<HTMLDivElement | null>) {
  // Read while rendering, before a field of the dialog takes the focus with autoFocus.
  const [opener] = useState(() => (typeof document === "undefined" ? null : document.activeElement));
  useEffect(() => {
    const node = layer.current;
    if (node && !node.contains(document.activeElement)) tabbables(node)[0]?.focus();
    return () => {
      if (opener instanceof HTMLElement && opener !== document.body && opener.isConnected) opener.focus();
    };
  }, [layer, opener]);
  return (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Tab" || event.defaultPrevented) return;
    const controls = tabbables(event.currentTarget);
    if (controls.length === 0) return;
    const edge = event.shiftKey ? controls[0] : controls[controls.length - 1];
    if (document.activeElement === edge || !event.currentTarget.contains(document.activeElement)) {
      event.preventDefault();
      (event.shiftKey ? controls[controls.length - 1] : controls[0]).focus();
    }
  };
}

/**
 * The dimmed layer under a modal dialog, centring it, placed at the end of the page's body; while it
 * is open the rest of the page is blurred with a filter, which is drawn again only when what is behind
 * changes (a backdrop blur on the layer would be drawn again on every change in the dialog, a long
 * frame where the display is drawn without a graphics card, and the desktop window draws none). With
 * `onClose`, a press that starts on the layer itself closes the dialog; one that starts inside the
 * dialog (a text selection dragged out of it, say) never does. `className` adjusts the layer (its
 * stacking or its shade). The keyboard focus stays inside while it is open and then returns to the
 * control that had it.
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
  const layer = useRef<HTMLDivElement>(null);
  const keepFocusInside = useFocusInside(layer);
  return createPortal(
    <div
      ref={layer}
      data-dialog-layer=""
      onKeyDown={keepFocusInside}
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
