import type { RefObject } from "react";
import {
  Bold,
  Code,
  Heading2,
  Italic,
  Link,
  List,
  ListChecks,
  ListOrdered,
  Redo2,
  TextQuote,
  Undo2,
  type LucideIcon,
} from "lucide-react";
import type { TextEditorHandle } from "../../shared/textEditorHandle";
import { applyFormat, type FormatCommand } from "./formatting";

/** The toolbar's command buttons, left to right, with their tooltips and accessible names. */
const FORMAT_BUTTONS: readonly { command: FormatCommand; label: string; icon: LucideIcon }[] = [
  { command: "heading", label: "Heading", icon: Heading2 },
  { command: "bold", label: "Bold", icon: Bold },
  { command: "italic", label: "Italic", icon: Italic },
  { command: "link", label: "Link", icon: Link },
  { command: "bullet", label: "Bullet list", icon: List },
  { command: "numbered", label: "Numbered list", icon: ListOrdered },
  { command: "checklist", label: "Checklist", icon: ListChecks },
  { command: "code", label: "Code", icon: Code },
  { command: "quote", label: "Quote", icon: TextQuote },
];

interface MarkdownToolbarProps {
  /** The note editor: its live selection is read, and focus goes back to it after a command. */
  editor: RefObject<TextEditorHandle | null>;
  /** The tab's text. */
  text: string;
  /** The editor's edit path: the new text and the selection it should show. */
  onEdit(text: string, selection: { start: number; end: number }): void;
  onUndo(): void;
  onRedo(): void;
}

const buttonClass =
  "flex h-8 w-8 items-center justify-center rounded-md text-slate-600 hover:bg-slate-100 hover:text-slate-900 focus-visible:outline-2 focus-visible:outline-blue-500 dark:text-slate-300 dark:hover:bg-slate-800 dark:hover:text-slate-100";

/** Undo, Redo and the nine formatting commands above the editor. */
export function MarkdownToolbar({ editor, text, onEdit, onUndo, onRedo }: MarkdownToolbarProps) {
  const apply = (command: FormatCommand) => {
    const live = editor.current?.selection();
    const start = live?.start ?? text.length;
    const end = live?.end ?? text.length;
    const result = applyFormat(text, start, end, command);
    const selection = { start: result.selectionStart, end: result.selectionEnd };
    onEdit(result.text, selection);
    requestAnimationFrame(() => editor.current?.select(selection.start, selection.end));
  };

  return (
    <div
      role="toolbar"
      aria-label="Formatting"
      className="flex flex-wrap items-center gap-0.5 rounded-lg border border-slate-200 bg-white px-1.5 py-1 dark:border-slate-800 dark:bg-slate-900"
    >
      <button type="button" title="Undo" aria-label="Undo" className={buttonClass} onClick={onUndo}>
        <Undo2 aria-hidden="true" className="h-4 w-4" />
      </button>
      <button type="button" title="Redo" aria-label="Redo" className={buttonClass} onClick={onRedo}>
        <Redo2 aria-hidden="true" className="h-4 w-4" />
      </button>
      <span aria-hidden="true" className="mx-1 h-5 w-px bg-slate-200 dark:bg-slate-700" />
      {FORMAT_BUTTONS.map(({ command, label, icon: Icon }) => (
        <button
          key={command}
          type="button"
          title={label}
          aria-label={label}
          className={buttonClass}
          onClick={() => apply(command)}
        >
          <Icon aria-hidden="true" className="h-4 w-4" />
        </button>
      ))}
    </div>
  );
}
