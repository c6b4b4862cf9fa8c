import { memo, useMemo, useRef, useState } from "react";
import { ChevronDown, ChevronRight } from "lucide-react";
import { failureText } from "../../state/core/failure";
import {
  WIKI_NOTE_FOLDER,
  checklistItemOnLine,
  resolveWikiLink,
  scanDocument,
  toggleChecklistItem,
  wikiLinkTargets,
  wikiNoteFileName,
  wikiNoteProblem,
  type ChecklistItem,
} from "./documentItems";
import { useGrowingCount } from "./useGrowingCount";
import { useSettledValue } from "./useSettledValue";

const TASKS_AND_LINKS_TITLE = "Document tasks and links";
/** Shown when creating a linked note failed without a reason of its own. */
export const NOTE_NOT_CREATED = "The linked note could not be created.";
/** How long the text must rest before the panel scans it again. */
export const SCAN_PAUSE_MS = 250;
/** Rows drawn at once when a tab's list is first shown, and how many more after each frame. */
export const FIRST_ROWS = 100;
const MORE_ROWS_PER_FRAME = 100;

interface TasksAndLinksPanelProps {
  /** The tab's path: another tab's text is scanned without waiting for a pause. */
  path?: string;
  /** The tab's text. */
  text: string;
  /** Every listed Workspace file, in listing order. */
  files: readonly { relativePath: string }[];
  /** The editor's edit path. */
  onEdit(text: string): void;
  /** The view's open flow. */
  onOpen(path: string): void | Promise<unknown>;
  /** Creates a note without overwriting anything and answers its path (the controller's `createFile`). */
  createFile(folder: string, name: string, text?: string): Promise<string>;
  /** Shows a text in the view's message line. */
  onMessage(text: string): void;
}

/**
 * The checklist items of the note as checkboxes and its wiki links as buttons, under the editor. Shown
 * only while the note has one of them; closed at first. The scan follows the text once typing pauses,
 * so a key press never waits for it.
 */
export function TasksAndLinksPanel({
  path,
  text,
  files,
  onEdit,
  onOpen,
  createFile,
  onMessage,
}: TasksAndLinksPanelProps) {
  const [open, setOpen] = useState(false);
  // A tick is shown at once, another tab's text once the switch has been drawn, typed text once
  // typing pauses.
  const written = useRef<string | null>(null);
  const scannedPath = useRef(path);
  const pause = text === written.current ? -1 : path !== scannedPath.current ? 0 : SCAN_PAUSE_MS;
  const scanned = useSettledValue(text, pause);
  if (scanned === text) scannedPath.current = path;
  const { items, links } = useMemo(() => scanDocument(scanned), [scanned]);
  // The files by link name are looked up only while the list is open: a closed panel holds no map
  // of every listed file.
  const targets = useMemo(() => (open ? wikiLinkTargets(files) : null), [open, files]);
  const creating = useRef(new Set<string>());
  const latest = useRef({ text, onEdit, onOpen, createFile, onMessage });
  latest.current = { text, onEdit, onOpen, createFile, onMessage };

  // Handlers stay the same between renders so the rows below are drawn again only when they change.
  const handlers = useMemo(
    () => ({
      toggle(item: ChecklistItem) {
        const current = latest.current.text;
        // The list may trail the text by a frame: tick only a line that still holds this item.
        const still = checklistItemOnLine(current, item.line);
        if (!still || still.text !== item.text || still.checked !== item.checked) return;
        const next = toggleChecklistItem(current, item.line);
        written.current = next;
        latest.current.onEdit(next);
      },
      async follow(link: string, path: string | null) {
        const { onOpen: open, createFile: create, onMessage: message } = latest.current;
        if (path !== null) {
          await open(path);
          return;
        }
        const problem = wikiNoteProblem(link);
        if (problem) {
          message(problem);
          return;
        }
        if (creating.current.has(link)) return;
        creating.current.add(link);
        try {
          const created = await create(WIKI_NOTE_FOLDER, wikiNoteFileName(link), "");
          await open(created);
        } catch (error) {
          message(failureText(error, NOTE_NOT_CREATED));
        } finally {
          creating.current.delete(link);
        }
      },
    }),
    [],
  );

  if (items.length === 0 && links.length === 0) return null;

  return (
    <section
      aria-label={TASKS_AND_LINKS_TITLE}
      className="rounded-lg border border-slate-200 bg-white [contain:content] dark:border-slate-800 dark:bg-slate-900"
    >
      <h3 className="text-sm font-medium">
        <button
          type="button"
          aria-expanded={open}
          onClick={() => setOpen((value) => !value)}
          className="flex w-full items-center gap-1.5 rounded-lg px-3 py-2 text-left text-slate-700 hover:bg-slate-50 dark:text-slate-200 dark:hover:bg-slate-800/60"
        >
          {open ? (
            <ChevronDown aria-hidden="true" className="h-4 w-4" />
          ) : (
            <ChevronRight aria-hidden="true" className="h-4 w-4" />
          )}
          {TASKS_AND_LINKS_TITLE}
        </button>
      </h3>
      {open && targets && (
        // Another tab's list is drawn afresh, in steps.
        <PanelRow key={scannedPath.current} items={items} links={links} targets={targets} handlers={handlers} />
      )}
    </section>
  );
}

/** One checklist item; drawn again only when it changes, so a new scan of a long note stays cheap. */
const ItemBox = memo(function ItemBox({ line, text, checked, handlers }: ChecklistItem & { handlers: RowHandlers }) {
  return (
    <label className="flex items-center gap-1.5 text-sm text-slate-700 dark:text-slate-200">
      <input
        type="checkbox"
        checked={checked}
        onChange={() => handlers.toggle({ line, text, checked })}
        className="h-4 w-4 accent-blue-600"
      />
      <span className={checked ? "text-slate-500 line-through dark:text-slate-400" : undefined}>{text}</span>
    </label>
  );
});

/** One wiki link: opens the file it names, or creates the note ("+"). */
const LinkButton = memo(function LinkButton({
  link,
  path,
  handlers,
}: {
  link: string;
  path: string | null;
  handlers: RowHandlers;
}) {
  return (
    <button
      type="button"
      onClick={() => void handlers.follow(link, path)}
      className={
        path !== null
          ? "rounded-md bg-blue-50 px-2 py-0.5 font-mono text-xs text-blue-700 hover:bg-blue-100 dark:bg-blue-950 dark:text-blue-300 dark:hover:bg-blue-900"
          : "rounded-md border border-dashed border-slate-300 px-2 py-0.5 font-mono text-xs text-slate-600 hover:bg-slate-100 dark:border-slate-600 dark:text-slate-300 dark:hover:bg-slate-800"
      }
    >
      {path !== null ? `[[${link}]]` : `+ [[${link}]]`}
    </button>
  );
});

interface RowHandlers {
  toggle(item: ChecklistItem): void;
  follow(link: string, path: string | null): Promise<void>;
}

const PanelRow = memo(function PanelRow({
  items,
  links,
  targets,
  handlers,
}: {
  items: ChecklistItem[];
  links: string[];
  targets: ReadonlyMap<string, string>;
  handlers: RowHandlers;
}) {
  const drawn = useGrowingCount(items.length + links.length, FIRST_ROWS, MORE_ROWS_PER_FRAME);
  const shownItems = drawn < items.length ? items.slice(0, drawn) : items;
  const shownLinks = drawn < items.length + links.length ? links.slice(0, Math.max(0, drawn - items.length)) : links;
  return (
    <div className="flex flex-wrap items-center gap-x-4 gap-y-2 border-t border-slate-200 px-3 py-2.5 dark:border-slate-800">
      {shownItems.map((item) => (
        <ItemBox
          key={`${item.line}:${item.text}`}
          line={item.line}
          text={item.text}
          checked={item.checked}
          handlers={handlers}
        />
      ))}
      {shownLinks.map((link) => (
        <LinkButton key={link} link={link} path={resolveWikiLink(link, targets)} handlers={handlers} />
      ))}
    </div>
  );
});
