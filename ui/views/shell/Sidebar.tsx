import type { ReactNode } from "react";
import { Columns3, FileText, PanelLeftClose, Settings } from "lucide-react";
import appIcon from "../../assets/kivo-daily-icon.png";
import type { ShellView } from "./types";

interface SidebarProps {
  currentView: ShellView;
  workspaceName: string;
  onViewChange(view: ShellView): void;
  onOpenSettings(): void;
  onCollapse(): void;
  /** The Workspace section (the tree feature: search and tree), shown from 640 px up. */
  workspaceSection?: ReactNode;
}

interface NavEntry {
  view: ShellView;
  label: string;
  icon: typeof Columns3;
}

const NAV_ENTRIES: NavEntry[] = [
  { view: "board", label: "Board", icon: Columns3 },
  { view: "workspace", label: "Notes", icon: FileText },
];

const entryClass =
  "flex w-full items-center justify-center gap-3 rounded-lg px-3 py-2 text-sm font-medium transition-colors sm:justify-start";

/**
 * The left column: brand, navigation between the two views, the Workspace section and the
 * settings entry pinned to the bottom. Icons only below 640 px.
 */
export function Sidebar(props: SidebarProps) {
  const { currentView, workspaceName, onViewChange, onOpenSettings, onCollapse, workspaceSection } = props;
  return (
    <aside
      aria-label="Sidebar"
      className="flex h-full w-16 shrink-0 flex-col border-r border-slate-200 bg-white sm:w-64 dark:border-slate-800 dark:bg-slate-900"
    >
      <div className="relative flex items-center gap-2 p-3">
        <button
          type="button"
          title="Open document Workspace"
          onClick={() => onViewChange("workspace")}
          className="flex min-w-0 flex-1 items-center gap-3 rounded-lg p-1 text-left hover:bg-slate-100 dark:hover:bg-slate-800"
        >
          <img src={appIcon} alt="" width={32} height={32} className="h-8 w-8 shrink-0 rounded-lg" />
          <span className="hidden min-w-0 flex-col sm:flex">
            <span className="text-sm font-semibold text-slate-900 dark:text-slate-100">Kivo Daily</span>
            <span className="truncate text-xs text-slate-500 dark:text-slate-400">{workspaceName}</span>
          </span>
        </button>
        <button
          type="button"
          title="Collapse sidebar"
          aria-label="Collapse sidebar"
          onClick={onCollapse}
          className="hidden shrink-0 rounded-md p-1.5 text-slate-500 hover:bg-slate-100 hover:text-slate-800 sm:block dark:text-slate-400 dark:hover:bg-slate-800 dark:hover:text-slate-100"
        >
          <PanelLeftClose aria-hidden="true" className="h-4 w-4" />
        </button>
      </div>

      <nav aria-label="Views" className="flex flex-col gap-1 px-3">
        {NAV_ENTRIES.map(({ view, label, icon: Icon }) => {
          const current = currentView === view;
          return (
            <button
              key={view}
              type="button"
              title={label}
              aria-current={current ? "page" : undefined}
              onClick={() => onViewChange(view)}
              className={`${entryClass} ${
                current
                  ? "bg-indigo-50 text-indigo-700 dark:bg-indigo-950 dark:text-indigo-200"
                  : "text-slate-600 hover:bg-slate-100 dark:text-slate-300 dark:hover:bg-slate-800"
              }`}
            >
              <Icon aria-hidden="true" className="h-4 w-4 shrink-0" />
              <span className="hidden sm:inline">{label}</span>
            </button>
          );
        })}
      </nav>

      <div className="hidden min-h-0 flex-1 flex-col overflow-hidden px-3 pt-4 sm:flex">{workspaceSection}</div>
      <div className="flex-1 sm:hidden" />

      <div className="border-t border-slate-200 p-3 dark:border-slate-800">
        <button
          type="button"
          title="Settings"
          onClick={onOpenSettings}
          className={`${entryClass} text-slate-600 hover:bg-slate-100 dark:text-slate-300 dark:hover:bg-slate-800`}
        >
          <Settings aria-hidden="true" className="h-4 w-4 shrink-0" />
          <span className="hidden sm:inline">Settings</span>
        </button>
      </div>
    </aside>
  );
}
