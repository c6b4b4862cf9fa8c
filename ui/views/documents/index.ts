// The documents feature's public face: what the shell and other features may import.
export { DocumentsView } from "./DocumentsView";
export {
  createDocumentCommands,
  type CycleDirection,
  type DocumentCommand,
  type DocumentCommandHandler,
  type DocumentCommandSender,
  type DocumentCommandSource,
  type DocumentCommands,
} from "./commands";
export type { DocumentsViewProps } from "./types";
