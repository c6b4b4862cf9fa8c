// The documents view's command channel: the shell (shortcuts, sidebar) and other features send;
// the documents view listens. One channel per Workspace shown.

export type CycleDirection = "next" | "previous";

export type DocumentCommand =
  | { type: "open-path"; path: string }
  | { type: "new-draft" }
  | { type: "close-tab" }
  | { type: "cycle-tab"; direction: CycleDirection };

export type DocumentCommandHandler = (command: DocumentCommand) => void;

/** What a sender holds. */
export interface DocumentCommandSender {
  send(command: DocumentCommand): void;
}

/** What the documents view holds: `subscribe` answers the function that ends the subscription. */
export interface DocumentCommandSource {
  subscribe(handler: DocumentCommandHandler): () => void;
}

export interface DocumentCommands extends DocumentCommandSender, DocumentCommandSource {}

/**
 * A new channel. Every command reaches every subscriber, in the order sent. Commands sent while
 * nobody listens (the view is mounting) wait and go to the next subscriber.
 */
export function createDocumentCommands(): DocumentCommands {
  const handlers = new Set<DocumentCommandHandler>();
  let waiting: DocumentCommand[] = [];
  return {
    send(command) {
      if (handlers.size === 0) {
        waiting.push(command);
        return;
      }
      for (const handler of [...handlers]) handler(command);
    },
    subscribe(handler) {
      handlers.add(handler);
      const held = waiting;
      waiting = [];
      for (const command of held) handler(command);
      return () => {
        handlers.delete(handler);
      };
    },
  };
}
