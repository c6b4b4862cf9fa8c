/** Global keyboard shortcuts of the window. */
type ShortcutAction = "new-tab" | "close-tab" | "next-tab" | "previous-tab";

export interface ShortcutKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

/**
 * Maps a key press to an action: only with Ctrl or Cmd held; Tab and Shift+Tab cycle tabs, T and W
 * (any case) open and close tabs. Anything else gives null and is left to the browser.
 */
export function shortcutAction(event: ShortcutKey): ShortcutAction | null {
  if (!event.ctrlKey && !event.metaKey) return null;
  if (event.key === "Tab") return event.shiftKey ? "previous-tab" : "next-tab";
  const key = event.key.toLowerCase();
  if (key === "t") return "new-tab";
  if (key === "w") return "close-tab";
  return null;
}
