export { TreeView } from "./TreeView";
export type { TreeViewProps } from "./types";
