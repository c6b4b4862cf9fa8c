// The desktop window's shell object, the parts that need no page: the reply envelope the window
// answers each request with, the input mark of a close request, and how a failure becomes the plain
// error text the page's promises reject with.

/**
 * The key of the input mark: a key press the window sends behind the user's own after a close
 * request (with Ctrl, Alt and Shift: no keyboard shortcut anyone types). The window's
 * `kInputMarkKey` (src/app/shell_logic.hpp) names the same key.
 */
export const INPUT_MARK_KEY = "F20";

/** What a request to the window carries (see `parse_channel_request` in src/app/shell_logic.hpp). */
export type ChannelRequest =
  | { kind: "command"; name: string; args: unknown }
  | { kind: "alert"; message: string }
  | { kind: "confirm"; message: string };

/** The plain text of a failure: its message when it has one, else the value as text. */
export function failureText(error: unknown): string {
  const message = error && (error as { message?: unknown }).message;
  return String(error && message !== undefined ? message : error);
}

/** The value of the window's reply `{"ok": true, "value": ...}`; throws the error text of `{"ok": false, "error": ...}`. */
export function readEnvelope(text: string): unknown {
  const envelope = JSON.parse(text) as { ok?: unknown; value?: unknown; error?: unknown };
  if (envelope.ok) return envelope.value;
  throw envelope.error;
}

/** Whether a key event is the input mark (which the page's own handlers never see). */
export function isInputMark(
  event: Pick<KeyboardEvent, "key" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey">,
): boolean {
  return event.key === INPUT_MARK_KEY && event.ctrlKey && event.altKey && event.shiftKey && !event.metaKey;
}

/** The text alert and confirm pass on: empty for no message, else the message as text. */
export function dialogText(message: unknown): string {
  return message === undefined ? "" : String(message);
}

/** The request of one command; arguments left out are an empty object. */
export function commandRequest(name: string, args: unknown): ChannelRequest {
  return { kind: "command", name, args: args === undefined ? {} : args };
}
