// Which imports a feature folder may make. A feature (ui/views/<feature>/) imports ui/state/, the
// shared pieces in ui/shared/, its own files, and another feature only through that feature's public
// face (its index.ts, imported as the folder).

function normalise(parts: string[]): string[] {
  const out: string[] = [];
  for (const part of parts) {
    if (part === "" || part === ".") continue;
    if (part === "..") out.pop();
    else out.push(part);
  }
  return out;
}

/**
 * The reason an import breaks the rule, or null when it is allowed. `fromFile` is the importing
 * file's path relative to ui/views/ ("board/BoardView.tsx"); `specifier` is the import's text.
 */
export function boundaryViolation(fromFile: string, specifier: string): string | null {
  if (!specifier.startsWith(".")) return null;
  const fromParts = normalise(fromFile.split("/"));
  const fromFeature = fromParts.length > 1 ? fromParts[0] : null;
  // Resolved from the project's root, so a detour through "../../views/" is seen too.
  const full = normalise(["ui", "views", ...fromParts.slice(0, -1), ...specifier.split("/")]);
  if (full[0] !== "ui" || full[1] !== "views" || full.length < 3) return null;
  const resolved = full.slice(2);
  const target = resolved[0];
  if (target === fromFeature) return null;
  if (resolved.length === 1) return null; // a file directly in ui/views/, or the feature's folder
  if (resolved.length === 2 && resolved[1] === "index") return null;
  return `${fromFile} imports "${specifier}", inside the ${target} feature; import "${target}" through its index instead`;
}

/** Every import specifier in a module's text (static, dynamic and re-exports). */
export function importSpecifiers(source: string): string[] {
  const found: string[] = [];
  const pattern =
    /\b(?:import|export)\s[^;]*?\bfrom\s*["']([^"']+)["']|\bimport\s*\(\s*["']([^"']+)["']\s*\)|\bimport\s*["']([^"']+)["']/g;
  for (const match of source.matchAll(pattern)) found.push(match[1] ?? match[2] ?? match[3]);
  return found;
}
