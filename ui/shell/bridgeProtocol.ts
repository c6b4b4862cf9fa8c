// The loopback bridge's shell object, the parts that need no page: how an HTTP answer becomes the
// reply the page sees, where the page's token comes from, and the messages between the page and the
// bridge's worker. A command's arguments and its reply cross to and from the worker as a skeleton
// followed by the pieces of their large lists and maps (ui/state/core/pieces.ts), so no single hand-over
// holds the page's thread for long.
import { fillPiece, toPieces, type Piece } from "../state/core/pieces";

/** A command's answer: its value, or the plain error text. */
export type Reply = { ok: true; value: unknown } | { ok: false; error: string };

/** The page's command to the worker; its large lists follow as pieces. */
interface CommandMessage {
  id: number;
  begin: true;
  end: boolean;
  name: string;
  args: unknown;
  token: string;
}

/** The worker's answer to a command; its large lists follow as pieces. */
export interface AnswerMessage {
  id: number;
  begin: true;
  end: boolean;
  answer: Reply;
}

/** A piece of the command or answer `id`; `end` on the last. */
export type PieceMessage = Piece & { id: number; end: boolean };

/** The page gave up handing command `id` over: the worker forgets it. */
interface DropMessage {
  id: number;
  drop: true;
}

export type ToWorker = CommandMessage | PieceMessage | DropMessage;
export type FromWorker = { ready: true } | AnswerMessage | PieceMessage;

/** The text of a failure: its message when it has a text one, else the value as text. */
export function describe(value: unknown): string {
  const message = value && (value as { message?: unknown }).message;
  return typeof message === "string" ? message : String(value);
}

/** The failure of an answer the bridge gave without a readable reply. */
export function statusFailure(status: number): Reply {
  return { ok: false, error: "The bridge answered with status " + status + "." };
}

/** The reply in the bridge's JSON body (`{"ok": true, "value": ...}` or `{"ok": false, "error": "..."}`). */
export function replyFromBody(status: number, body: unknown): Reply {
  const read = body as { ok?: unknown; value?: unknown; error?: unknown } | null | undefined;
  if (read && read.ok === true) return { ok: true, value: read.value === undefined ? null : read.value };
  if (read && typeof read.error === "string") return { ok: false, error: read.error };
  return statusFailure(status);
}

export const TOKEN_STORAGE_KEY = "kivo-bridge-token";

/**
 * The page's token: from its address (`?token=`, kept in the session's storage for reloads at other
 * paths), else the one kept earlier; empty when there is none. Storage may be unavailable.
 */
export function pageToken(search: string, storage: () => Pick<Storage, "getItem" | "setItem">): string {
  let token = new URLSearchParams(search).get("token");
  try {
    if (token) storage().setItem(TOKEN_STORAGE_KEY, token);
    else token = storage().getItem(TOKEN_STORAGE_KEY);
  } catch {
    // The address still carries the token on the first load.
  }
  return token || "";
}

/** The messages that hand command `id` to the worker, in order. */
export function commandMessages(id: number, name: string, args: unknown, token: string): ToWorker[] {
  const { skeleton, pieces } = toPieces(args);
  const first: CommandMessage = { id, begin: true, end: pieces.length === 0, name, args: skeleton, token };
  return [first, ...pieces.map((piece, index) => ({ id, ...piece, end: index === pieces.length - 1 }))];
}

/** The messages that hand the answer of command `id` back to the page, in order. */
export function answerMessages(id: number, reply: Reply): FromWorker[] {
  if (!reply.ok) return [{ id, begin: true, end: true, answer: reply }];
  const { skeleton, pieces } = toPieces(reply.value);
  const first: AnswerMessage = { id, begin: true, end: pieces.length === 0, answer: { ok: true, value: skeleton } };
  return [first, ...pieces.map((piece, index) => ({ id, ...piece, end: index === pieces.length - 1 }))];
}

/** The worker's side: takes the page's messages and calls `run` with each command once all of it came. */
export function commandAssembler(
  run: (id: number, command: { name: string; args: unknown; token: string }) => void,
): (message: ToWorker) => void {
  const building = new Map<number, CommandMessage>();
  return (message) => {
    if ("begin" in message) building.set(message.id, message);
    const command = building.get(message.id);
    if (!command) return;
    if ("path" in message) fillPiece(command.args, message);
    if ("drop" in message) building.delete(message.id);
    if (!("end" in message) || !message.end) return;
    building.delete(message.id);
    run(message.id, { name: command.name, args: command.args, token: command.token });
  };
}

/**
 * The page's side for one command: takes the worker's message into `entry` and answers true once the
 * whole answer is there (in `entry.answer`).
 */
export function takeAnswerMessage(entry: { answer?: Reply }, message: AnswerMessage | PieceMessage): boolean {
  if ("begin" in message) entry.answer = message.answer;
  else if (entry.answer && entry.answer.ok) fillPiece(entry.answer.value, message);
  return message.end;
}
