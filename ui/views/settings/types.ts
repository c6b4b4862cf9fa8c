import type {
  FileImportPreview,
  FileImportResult,
  MigrationChoice,
  MigrationPreview,
  MigrationResult,
  Theme,
  WorkspaceCandidate,
  WorkspaceData,
  WorkspaceStatus,
} from "../../state/domain/types";
import type {
  ExistingBrowserImport,
  StorageHealth,
  WorkspaceStateController,
} from "../../state/core/workspaceController";

/** The controller's operations the panel calls, under the panel's own names; each rejects on failure. */
export interface SettingsOperations {
  onSetWorkspaceName(text: string): Promise<void>;
  onSetTheme(theme: Theme): Promise<void>;
  onRestore(snapshot: WorkspaceData): Promise<void>;
  onBackupCreated(): Promise<void>;
  /** The message to show when the browser keeps this origin's storage; rejects with it when not. */
  onRequestPersistence(): Promise<string>;
  onChooseWorkspace(): Promise<WorkspaceCandidate | null>;
  onInspectWorkspace(path: string): Promise<WorkspaceCandidate>;
  onActivateWorkspace(path: string, allowNonEmpty: boolean): Promise<WorkspaceStatus>;
  onReturnToDefaultWorkspace(allowNonEmpty: boolean): Promise<WorkspaceStatus>;
  onOpenWorkspaceFolder(): Promise<unknown>;
  onPreviewMigration(snapshot: WorkspaceData): Promise<MigrationPreview>;
  onMigrateData(snapshot: WorkspaceData, choice: MigrationChoice): Promise<MigrationResult>;
  onImportBrowserData(): Promise<ExistingBrowserImport>;
  onCollectBackupFiles(): Promise<Record<string, string>>;
  /** The data a backup holds, read when the backup is made (every daily note in desktop mode). */
  onCollectBackupData?(): Promise<WorkspaceData>;
  onPreviewBackupFiles(files: Record<string, string>): Promise<FileImportPreview>;
  onImportBackupFiles(
    files: Record<string, string>,
    choice: MigrationChoice,
    replace?: boolean,
  ): Promise<FileImportResult>;
}

/** The controller's state the panel shows. */
export interface SettingsInputs {
  data: WorkspaceData;
  storageHealth: StorageHealth;
  lastBackupAt: string | null;
  native: boolean;
  workspaceStatus: WorkspaceStatus | null;
}

export interface SettingsPanelProps extends SettingsInputs, SettingsOperations {
  onClose(): void;
  /** Asks a yes/no question; the page's confirm by default (the desktop window answers it natively). */
  confirm?: (message: string) => boolean | Promise<boolean>;
  /** Hands a text to the web view as a file download. */
  download?: (fileName: string, text: string, mediaType: string) => void;
  /** Whether the page offers the storage manager's persistence request; asked of the page by default. */
  persistenceOffered?: boolean;
  now?: () => Date;
}

/** What the shell hands the settings feature: the controller; the feature maps it to the panel's props. */
export interface SettingsViewProps extends Pick<
  SettingsPanelProps,
  "confirm" | "download" | "persistenceOffered" | "now"
> {
  controller: WorkspaceStateController;
  onClose(): void;
}
