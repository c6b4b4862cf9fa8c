// What a file name may hold wherever the interface names a file: characters and names Windows
// refuses are refused everywhere, so a Workspace can be opened on any system (and a typed name never
// holds a path separator).

export const FILE_NAME_MESSAGES = {
  forbiddenCharacters: "This filename contains characters Windows cannot use.",
  reservedName: "This filename uses a name Windows reserves.",
} as const;

// eslint-disable-next-line no-control-regex -- control characters are what the rule refuses
const FORBIDDEN = /[<>:"/\\|?*\u0000-\u001f]/;
const RESERVED = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])(\..*)?$/i;

/** Whether the name holds a character no file name may hold (path separators included), or is "." or "..". */
export function hasForbiddenCharacters(name: string): boolean {
  return FORBIDDEN.test(name) || name === "." || name === "..";
}

/** Whether the name, with or without an ending, is one Windows reserves for devices. */
export function isReservedName(name: string): boolean {
  return RESERVED.test(name);
}
