import { memo } from "react";
import { Archive, Download } from "lucide-react";
import { downloadText } from "../../shared/downloadText";
import type { WorkspaceStateController } from "../../state/core/workspaceController";
import { shownAsLastError } from "../../state/core/failure";
import { ask } from "./ask";
import { boardExportFileName, BOARD_EXPORT_MEDIA_TYPE, exportBoardMarkdown } from "./boardExport";
import {
  boardCountText,
  clearDoneQuestion,
  columnCount,
  doneCount,
  parkingToggleLabel,
  PARKING_COLUMN,
} from "./boardModel";
import { buttonClass } from "./boardStyles";
import { MeetingTimer } from "./MeetingTimer";
import { useTasks } from "./useBoardTasks";

interface BoardHeaderProps {
  controller: WorkspaceStateController;
  parkingShown: boolean;
  onToggleParking(): void;
}

/** Heading, counts, "Clear done", the download, the Parking Lot toggle and the meeting timer. */
export const BoardHeader = memo(function BoardHeader({ controller, parkingShown, onToggleParking }: BoardHeaderProps) {
  const tasks = useTasks(controller);
  const done = doneCount(tasks);

  const clearDone = async () => {
    if (await ask(clearDoneQuestion(done))) void controller.clearDone().catch(shownAsLastError);
  };
  const download = () => {
    downloadText(
      boardExportFileName(),
      exportBoardMarkdown(controller.getSnapshot().data.tasks),
      BOARD_EXPORT_MEDIA_TYPE,
    );
  };

  return (
    <header className="flex flex-wrap items-center justify-between gap-x-4 gap-y-2 border-b border-slate-200 px-6 py-4 dark:border-slate-800">
      <div>
        <p className="text-xs font-medium text-slate-500 dark:text-slate-400">Secondary view</p>
        <h2 className="text-xl font-semibold text-slate-900 dark:text-slate-100">Board</h2>
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <span className="mr-1 text-xs text-slate-500 dark:text-slate-400">{boardCountText(tasks)}</span>
        {done > 0 && (
          <button type="button" onClick={() => void clearDone()} className={buttonClass}>
            Clear done
          </button>
        )}
        <button type="button" onClick={download} className={buttonClass}>
          <Download size={14} aria-hidden="true" />
          Download Board .md
        </button>
        <button type="button" aria-pressed={parkingShown} onClick={onToggleParking} className={buttonClass}>
          <Archive size={14} aria-hidden="true" />
          {parkingToggleLabel(parkingShown, columnCount(tasks, PARKING_COLUMN))}
        </button>
        <MeetingTimer tasks={tasks} />
      </div>
    </header>
  );
});
