// Large plain data crossing to or from a worker in pieces. Handing an object to a worker (or
// receiving one) copies all of it on the page's thread in one go, which for a Workspace snapshot of
// thousands of notes and tasks holds the page for a long frame. `toPieces` leaves every list or map
// of more than LARGE entries empty in a skeleton and answers its entries in pieces of PIECE;
// `fillPiece` puts a piece back, so the skeleton filled with every piece in order is the value again.

/** Lists and maps with more entries than this are sent in pieces. */
export const LARGE = 500;
/** Entries in one piece. */
export const PIECE = 250;

/** Entries of a list (appended) or of a map (set by key), found by the keys leading to it. */
export interface Piece {
  path: (string | number)[];
  list: boolean;
  entries: unknown[];
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && Object.getPrototypeOf(value) === Object.prototype;
}

/** Sets an own property, also one named "__proto__". */
function put(target: object, key: string, value: unknown): void {
  Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
}

function skeleton(value: unknown, path: (string | number)[], pieces: Piece[]): unknown {
  if (Array.isArray(value)) {
    if (value.length <= LARGE) return value.map((item, index) => skeleton(item, [...path, index], pieces));
    for (let at = 0; at < value.length; at += PIECE) {
      pieces.push({ path, list: true, entries: value.slice(at, at + PIECE) });
    }
    return [];
  }
  if (!isPlainObject(value)) return value;
  const keys = Object.keys(value);
  const out = {};
  if (keys.length <= LARGE) {
    for (const key of keys) put(out, key, skeleton(value[key], [...path, key], pieces));
    return out;
  }
  for (let at = 0; at < keys.length; at += PIECE) {
    pieces.push({ path, list: false, entries: keys.slice(at, at + PIECE).map((key) => [key, value[key]]) });
  }
  return out;
}

/** The value with its large lists and maps emptied, and their entries in order. */
export function toPieces(value: unknown): { skeleton: unknown; pieces: Piece[] } {
  const pieces: Piece[] = [];
  return { skeleton: skeleton(value, [], pieces), pieces };
}

/** Puts a piece's entries back into `root` (a skeleton from `toPieces`). */
export function fillPiece(root: unknown, piece: Piece): void {
  let target = root as Record<string | number, unknown>;
  for (const key of piece.path) target = target[key] as Record<string | number, unknown>;
  if (piece.list) (target as unknown as unknown[]).push(...piece.entries);
  else for (const [key, value] of piece.entries as [string, unknown][]) put(target, key, value);
}

/** A value as posted by `postInPieces`: its skeleton with the number of pieces to come, then each piece. */
export type PieceMessage = { id: number; skeleton: unknown; count: number } | { id: number; piece: Piece };

/**
 * Posts `value` under `id` as a skeleton and its pieces, in order. `pause`, when given, is awaited
 * whenever posting has gone on for a few milliseconds (the page's thread lets a frame through).
 */
export async function postInPieces(
  post: (message: PieceMessage) => void,
  id: number,
  value: unknown,
  pause?: () => Promise<void>,
): Promise<void> {
  const { skeleton: bare, pieces } = toPieces(value);
  post({ id, skeleton: bare, count: pieces.length });
  let since = Date.now();
  for (const piece of pieces) {
    if (pause && Date.now() - since > 8) {
      await pause();
      since = Date.now();
    }
    post({ id, piece });
  }
}

/** Takes the messages of `postInPieces` and calls `whole` with each value once all of it came. */
export function pieceCollector(whole: (value: unknown) => void): (message: PieceMessage) => void {
  const building = new Map<number, { value: unknown; left: number }>();
  return (message) => {
    if ("skeleton" in message) {
      if (message.count === 0) whole(message.skeleton);
      else building.set(message.id, { value: message.skeleton, left: message.count });
      return;
    }
    const entry = building.get(message.id);
    if (!entry) return;
    fillPiece(entry.value, message.piece);
    entry.left -= 1;
    if (entry.left > 0) return;
    building.delete(message.id);
    whole(entry.value);
  };
}
