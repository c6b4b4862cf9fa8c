import { datesWithNotes } from "../../state/domain/dailyNotes";
import type { WorkspaceControllerState } from "../../state/core/workspaceController";

/** True when both sets hold the same date keys. */
export function sameDates(a: ReadonlySet<string>, b: ReadonlySet<string>): boolean {
  if (a === b) return true;
  if (a.size !== b.size) return false;
  for (const key of a) if (!b.has(key)) return false;
  return true;
}

/**
 * A selector of the dates that have a note. It scans the file list (desktop) or the stored notes
 * (browser) again only when that input changed, so a save that touches neither costs nothing.
 */
export function noteDatesSelector(): (
  state: Pick<WorkspaceControllerState, "native" | "files" | "data">,
) => ReadonlySet<string> {
  let last: { native: boolean; source: unknown; dates: ReadonlySet<string> } | null = null;
  return (state) => {
    const source = state.native ? state.files : state.data.dailyNotes;
    if (last && last.native === state.native && last.source === source) return last.dates;
    const dates = datesWithNotes({ native: state.native, files: state.files, dailyNotes: state.data.dailyNotes });
    last = { native: state.native, source, dates };
    return dates;
  };
}
