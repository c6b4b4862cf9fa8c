import { useEffect, useImperativeHandle, useLayoutEffect, useRef, useState, type Ref } from "react";
import type { TextEditorHandle } from "../../shared/textEditorHandle";
import { isFindKey } from "./findBar";
import { NoteEditor, type NoteEditorCallbacks, type NoteEditorTab } from "./noteEditor";

interface NoteEditorPaneProps {
  tab: NoteEditorTab;
  /** Paths of every open tab: the editor states of the others are dropped. */
  openPaths: readonly string[];
  focusMode: boolean;
  label: string;
  callbacks: NoteEditorCallbacks;
  handle: Ref<TextEditorHandle | null>;
}

/** The note editor's place in the page; `NoteEditor` does the work. */
export function NoteEditorPane({ tab, openPaths, focusMode, label, callbacks, handle }: NoteEditorPaneProps) {
  const holder = useRef<HTMLDivElement>(null);
  const latest = useRef(callbacks);
  latest.current = callbacks;
  const [editor, setEditor] = useState<NoteEditor | null>(null);

  useLayoutEffect(() => {
    const created = new NoteEditor(holder.current!, label, {
      onChange: (...args) => latest.current.onChange(...args),
      onRemember: (...args) => latest.current.onRemember(...args),
      onUndo: (path) => latest.current.onUndo(path),
      onRedo: (path) => latest.current.onRedo(path),
    });
    setEditor(created);
    return () => created.destroy();
  }, [label]);

  useLayoutEffect(() => {
    editor?.show(tab, focusMode);
  }, [editor, tab.path, tab.text, tab.readOnly, focusMode]); // eslint-disable-line react-hooks/exhaustive-deps

  // Ctrl+F anywhere in the view shown opens the find bar (inside the text the editor's own key does).
  useEffect(() => {
    if (!editor) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || !isFindKey(event) || holder.current?.closest("[hidden]")) return;
      event.preventDefault();
      editor.openFind();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [editor]);

  const paths = openPaths.join("\n");
  useEffect(() => editor?.keepOnly(new Set(paths.split("\n"))), [editor, paths]);

  useImperativeHandle(handle, () => editor as TextEditorHandle, [editor]);

  return (
    <div
      ref={holder}
      className="flex min-h-[360px] w-full flex-1 flex-col overflow-hidden font-mono [contain:strict] text-[15px] leading-7 text-slate-900 dark:text-slate-100"
    />
  );
}
