/** Visibility of the two side panels, kept across launches in local storage. */
export interface PanelState {
  /** Shows the sidebar. */
  leftVisible: boolean;
  /** Shows the calendar column of the documents view. */
  rightVisible: boolean;
}

export const PANEL_STORAGE_KEY = "kivo-daily-ui-panels-v1";

/** The minimal storage surface the panel record needs (the page's localStorage). */
export interface PanelStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/**
 * Turns stored text into a panel record. Missing or non-JSON text shows both panels; each field
 * keeps a stored value only when it is a boolean.
 */
export function parsePanelState(text: string | null): PanelState {
  let parsed: unknown = null;
  if (text !== null) {
    try {
      parsed = JSON.parse(text);
    } catch {
      parsed = null;
    }
  }
  const record =
    parsed !== null && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  return {
    leftVisible: typeof record.leftVisible === "boolean" ? record.leftVisible : true,
    rightVisible: typeof record.rightVisible === "boolean" ? record.rightVisible : true,
  };
}

/** Reads the stored record; storage that cannot be read counts as nothing stored. */
export function readPanelState(storage: PanelStorage | null | undefined): PanelState {
  let text: string | null;
  try {
    text = storage ? storage.getItem(PANEL_STORAGE_KEY) : null;
  } catch {
    text = null;
  }
  return parsePanelState(text);
}

/** Writes the whole record; a storage that refuses the write (quota, privacy mode) is ignored. */
export function writePanelState(storage: PanelStorage | null | undefined, state: PanelState): void {
  if (!storage) return;
  try {
    storage.setItem(
      PANEL_STORAGE_KEY,
      JSON.stringify({ leftVisible: state.leftVisible, rightVisible: state.rightVisible }),
    );
  } catch {
    // View preferences are a convenience; losing one must not break the window.
  }
}

/** Focus mode hides both panels without touching the stored record. */
export function effectivePanels(state: PanelState, focusMode: boolean): PanelState {
  return focusMode ? { leftVisible: false, rightVisible: false } : state;
}
