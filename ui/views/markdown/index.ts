// The editor aids' public face: what the shell hands the documents view's editor slots.
export * from "./MarkdownToolbar";
export * from "./TasksAndLinksPanel";
export * from "./DocumentTasksAndLinks";
export * from "./formatting";
export * from "./documentItems";
export type { DocumentTasksAndLinksProps, EditorAidsInput } from "./types";
