import { useEffect, useRef } from "react";
import { CONTEXT_MENU_WIDTH, placeContextMenu } from "./contextMenuPlacement";

export interface ContextMenuRecord {
  path: string;
  x: number;
  y: number;
}

interface FileContextMenuProps {
  menu: ContextMenuRecord;
  onClose(): void;
  onOpenFile(path: string): void;
}

/**
 * Menu for a file of the tree. A transparent full-window button behind it closes it, as does
 * Escape; the first item takes the focus. Both items open the file, since a document never has
 * more than one tab.
 */
export function FileContextMenu({ menu, onClose, onOpenFile }: FileContextMenuProps) {
  const firstItem = useRef<HTMLButtonElement>(null);
  const { left, top } = placeContextMenu(menu.x, menu.y, window.innerWidth, window.innerHeight);

  useEffect(() => {
    firstItem.current?.focus();
  }, [menu.path]);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        onClose();
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [onClose]);

  const choose = () => {
    onOpenFile(menu.path);
    onClose();
  };

  const itemClass =
    "block w-full px-3 py-1.5 text-left text-sm text-slate-700 hover:bg-slate-100 focus:bg-slate-100 focus:outline-none dark:text-slate-200 dark:hover:bg-slate-800 dark:focus:bg-slate-800";

  return (
    <>
      <button
        type="button"
        aria-label="Close note menu"
        className="fixed inset-0 z-40 cursor-default bg-transparent"
        onClick={onClose}
      />
      <div
        role="menu"
        aria-label={`Actions for ${menu.path}`}
        className="fixed z-50 overflow-hidden rounded-lg border border-slate-200 bg-white py-1 shadow-xl dark:border-slate-700 dark:bg-slate-900"
        style={{ left, top, width: CONTEXT_MENU_WIDTH }}
      >
        <button ref={firstItem} type="button" role="menuitem" className={itemClass} onClick={choose}>
          Open
        </button>
        <button type="button" role="menuitem" className={itemClass} onClick={choose}>
          Open in New Tab
        </button>
      </div>
    </>
  );
}
