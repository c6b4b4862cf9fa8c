// The editor aids' public face: what the documents view may import.
export * from "./MarkdownToolbar";
export * from "./TasksAndLinksPanel";
export * from "./formatting";
export * from "./documentItems";
