// Desktop area: where the Workspace lives (choose, inspect, activate, return to the default, open
// the folder), reading it again, and bringing browser data in (migration, this web view's data).

import { CONTROLLER_MESSAGES, type ControllerCore, type ExistingBrowserImport } from "../core/controllerState";
import { readExistingBrowserData } from "../browser/browserStore";
import type { DesktopBridge } from "./desktopBridge";
import type { DesktopPersistence } from "./desktopPersistence";
import { interfaceFailure } from "../core/failure";
import type {
  KeyValueStorage,
  MigrationChoice,
  MigrationPreview,
  MigrationResult,
  WorkspaceCandidate,
  WorkspaceData,
  WorkspaceStatus,
} from "../domain/types";
import type { WorkspaceDocuments } from "./workspaceDocuments";

interface LocationDependencies {
  bridge: DesktopBridge;
  core: ControllerCore;
  persistence: DesktopPersistence;
  documents: WorkspaceDocuments;
  /** Saves every view's unsaved edits and waits for the queue; rejects when one cannot save. */
  flushPendingEdits(): Promise<void>;
  localStorage: KeyValueStorage;
  indexedDB: IDBFactory | null;
}

/**
 * What views call on the location area (`controller.location`): every public operation. In browser
 * mode a stand-in answers instead (see browser/desktopOnlyAreas.ts).
 */
export type LocationService = Pick<
  WorkspaceLocation,
  | "chooseWorkspace"
  | "inspectWorkspace"
  | "activateWorkspace"
  | "returnToDefaultWorkspace"
  | "openWorkspaceFolder"
  | "previewMigration"
  | "migrateData"
  | "importExistingBrowserData"
  | "reloadWorkspace"
>;

export class WorkspaceLocation {
  constructor(private readonly deps: LocationDependencies) {}

  /** Opens the folder picker; the inspection of the chosen folder, or null when cancelled. */
  async chooseWorkspace(): Promise<WorkspaceCandidate | null> {
    const path = await this.deps.bridge.chooseFolder();
    return path === null ? null : this.deps.bridge.inspect(path);
  }

  inspectWorkspace(path: string): Promise<WorkspaceCandidate> {
    return this.deps.bridge.inspect(path);
  }

  /** Saves every view's pending edits first (see the controller's `registerFlush`). */
  async activateWorkspace(path: string, allowNonEmpty: boolean): Promise<WorkspaceStatus> {
    await this.deps.flushPendingEdits();
    return this.afterLocationChange(await this.deps.bridge.activate(path, allowNonEmpty));
  }

  async returnToDefaultWorkspace(allowNonEmpty: boolean): Promise<WorkspaceStatus> {
    await this.deps.flushPendingEdits();
    return this.afterLocationChange(await this.deps.bridge.returnToDefault(allowNonEmpty));
  }

  private async afterLocationChange(status: WorkspaceStatus): Promise<WorkspaceStatus> {
    const { core } = this.deps;
    const current = core.getState().workspaceStatus;
    const previousPath = current?.state === "ready" ? current.path : null;
    // The back end switches only on "ready": any other answer leaves a live Workspace live, so it stays
    // shown (its caller reports the answer). Without one, the answer is what the recovery screen shows.
    if (status.state === "ready" || previousPath === null) core.setState({ workspaceStatus: status });
    if (status.state === "ready") {
      // Revisions of another folder's documents mean nothing here.
      if (status.path !== previousPath) this.deps.documents.forgetRevisions();
      await this.reloadWorkspace();
    }
    return status;
  }

  async openWorkspaceFolder(): Promise<void> {
    await this.deps.bridge.openFolder();
  }

  previewMigration(snapshot: WorkspaceData): Promise<MigrationPreview> {
    return this.deps.bridge.previewMigration(snapshot);
  }

  async migrateData(snapshot: WorkspaceData, choice: MigrationChoice): Promise<MigrationResult> {
    const result = await this.deps.bridge.migrate(snapshot, choice);
    await this.reloadWorkspace();
    return result;
  }

  /** Finds a workspace that this web view kept in browser storage and previews its migration. */
  async importExistingBrowserData(): Promise<ExistingBrowserImport> {
    const source = await readExistingBrowserData(this.deps.localStorage, this.deps.indexedDB);
    if (!source) throw interfaceFailure(CONTROLLER_MESSAGES.noBrowserData);
    return { source, preview: await this.deps.bridge.previewMigration(source) };
  }

  /** Reads the whole Workspace again. Runs outside the queue; recorded document revisions stay. */
  async reloadWorkspace(): Promise<WorkspaceData> {
    const loaded = await this.deps.persistence.load();
    this.deps.core.setData(loaded.data, {
      files: loaded.files,
      directories: loaded.directories,
      workspaceStatus: loaded.status,
      storageHealth: "ready",
      lastError: null,
    });
    return loaded.data;
  }
}
