/** What the editor of a note lets its aids do: read the live selection and put a selection back. */
export interface TextEditorHandle {
  /** The selection as UTF-16 offsets into the text (start at most end). */
  selection(): { start: number; end: number };
  /** Focuses the editor and selects from `start` to `end` (clamped to the text), scrolled into view. */
  select(start: number, end: number): void;
}
