export { BoardView } from "./BoardView";
export type { BoardViewProps } from "./types";
