import type { TreeViewProps } from "./types";

/** The Workspace section of the sidebar (search and file tree), until it exists. */
export function TreeView(_props: TreeViewProps) {
  return <p className="px-3 text-xs text-slate-500 dark:text-slate-400">The file tree is not available yet.</p>;
}
