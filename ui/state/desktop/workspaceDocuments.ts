// Desktop area: the Workspace's documents (read, create, rename, copy, delete), the daily template,
// the lists of files and folders, and the documents that go into a backup. What it reads and writes
// goes into the one record of revisions (revisions.ts), which the save route (desktopPersistence.ts)
// sends with every save of a daily note or a document.

import { type ControllerCore, DAILY_TEMPLATE, DAILY_TEMPLATE_PATH } from "../core/controllerState";
import type { DesktopBridge } from "./desktopBridge";
import { afterDescriptions, afterRemoval, afterWrite, type FileLists } from "./fileLists";
import type { Revisions } from "./revisions";
import type {
  FileImportPreview,
  FileImportResult,
  MigrationChoice,
  SaveFileResult,
  WorkspaceFileEntry,
  WorkspaceTextFile,
} from "../domain/types";

/** Documents the app opens: Markdown and plain text. */
export const SUPPORTED_DOCUMENT = /\.(md|markdown|txt)$/i;

/**
 * What views call on the documents area (`controller.documents`). In browser mode a stand-in
 * answers instead (see browser/desktopOnlyAreas.ts).
 */
export type DocumentsService = Pick<
  WorkspaceDocuments,
  | "readFile"
  | "inspectFile"
  | "searchContents"
  | "cancelSearch"
  | "createFile"
  | "renameFile"
  | "saveFileCopy"
  | "deleteFile"
  | "saveNoteCopy"
  | "getDailyTemplate"
  | "refreshLists"
  | "collectBackupFiles"
  | "previewBackupFiles"
  | "importBackupFiles"
>;

function sameList<T>(a: readonly T[], b: readonly T[], same: (x: T, y: T) => boolean): boolean {
  return a.length === b.length && a.every((item, index) => same(item, b[index]));
}

export class WorkspaceDocuments {
  private listing: Promise<void> | null = null;
  private nextListing: Promise<void> | null = null;
  /** Paths changed outside whose list entries are still to be asked for. */
  private readonly changedPaths = new Set<string>();
  /** The changes made to the lists while each listing under way ran. */
  private readonly listingsUnderWay = new Set<((lists: FileLists) => FileLists)[]>();
  private describing: Promise<void> | null = null;
  private nextDescribing: Promise<void> | null = null;

  constructor(
    private readonly bridge: DesktopBridge,
    private readonly core: ControllerCore,
    private readonly revisions: Revisions,
  ) {}

  /** Forgets every recorded revision (another folder's files mean nothing here). */
  forgetRevisions(): void {
    this.revisions.clear();
  }

  async readFile(relativePath: string): Promise<WorkspaceTextFile> {
    const file = await this.bridge.readFile(relativePath);
    this.revisions.record(relativePath, file.revision);
    return file;
  }

  /** Reads a document without recording its revision (for search). */
  inspectFile(relativePath: string): Promise<WorkspaceTextFile> {
    return this.bridge.readFile(relativePath);
  }

  /**
   * The back end's content search: the documents whose lower-cased text contains the lower-cased
   * query, in listing order; null when a newer search replaced this one.
   */
  searchContents(query: string): Promise<string[] | null> {
    return this.bridge.searchFiles(query);
  }

  /** Stops the running content search; a failure is ignored (the search's answer is dropped anyway). */
  cancelSearch(): void {
    this.bridge.cancelSearch().catch(() => undefined);
  }

  /** Creates a new document; ".md" is added unless the name has a supported extension. */
  async createFile(folder: string, name: string, text = ""): Promise<string> {
    let fileName = name.trim();
    if (!SUPPORTED_DOCUMENT.test(fileName)) fileName += ".md";
    const path = folder ? `${folder}/${fileName}` : fileName;
    const result = await this.bridge.saveFile(path, text, null, false);
    if (result.revision) this.revisions.record(path, result.revision);
    else await this.readFile(path);
    this.listsAfterSave(result);
    return path;
  }

  async renameFile(from: string, to: string): Promise<string> {
    const renamed = await this.bridge.renameFile(from, to);
    // The bytes moved unchanged, and so did their revision.
    const known = this.revisions.has(from);
    this.revisions.move(from, renamed.relativePath);
    if (!known) await this.readFile(renamed.relativePath);
    this.patchLists((lists) => afterWrite(afterRemoval(lists, from), renamed.entry, renamed.relativePath));
    return renamed.relativePath;
  }

  async saveFileCopy(relativePath: string, text: string): Promise<string> {
    const copy = await this.bridge.saveFileCopy(relativePath, text);
    this.patchLists((lists) => afterWrite(lists, copy.entry, copy.relativePath));
    return copy.relativePath;
  }

  async deleteFile(relativePath: string): Promise<string> {
    const recovery = await this.bridge.deleteFile(relativePath);
    this.revisions.forget(relativePath);
    this.patchLists((lists) => afterRemoval(lists, relativePath));
    return recovery;
  }

  /** Saves a daily note's text as a copy beside it; answers the copy's path. */
  async saveNoteCopy(date: string, text: string): Promise<string> {
    const result = await this.bridge.saveDailyCopy(date, text);
    this.listsAfterSave(result);
    return result.relativePath;
  }

  /** The daily-note template, created in Templates/Daily.md when no such file is listed. */
  async getDailyTemplate(): Promise<string> {
    const listed = this.core
      .getState()
      .files.some((file) => file.relativePath.toLowerCase() === DAILY_TEMPLATE_PATH.toLowerCase());
    if (!listed) await this.createFile("Templates", "Daily.md", DAILY_TEMPLATE);
    return (await this.readFile(DAILY_TEMPLATE_PATH)).content;
  }

  /** The lists after a save the app made: the answer carries the file's entry. */
  listsAfterSave(result: SaveFileResult): void {
    // An answer without an entry (the file was not written, or the back end was not asked) leaves
    // the lists to a listing.
    if (result.entry === undefined) void this.refreshQuietly();
    else this.patchLists((lists) => afterWrite(lists, result.entry, result.relativePath));
  }

  private patchLists(change: (lists: FileLists) => FileLists): void {
    // A listing under way was taken before this change, or while it was made: it is applied to the
    // listing's answer too, so the answer does not take the change back out of the lists.
    for (const patches of this.listingsUnderWay) patches.push(change);
    const state = this.core.getState();
    const lists: FileLists = { files: state.files, directories: state.directories };
    const next = change(lists);
    if (next === lists) return;
    this.core.setState({
      ...(next.files === state.files ? {} : { files: next.files as WorkspaceFileEntry[] }),
      ...(next.directories === state.directories ? {} : { directories: next.directories as string[] }),
    });
  }

  /**
   * Brings the lists in line with an outside change of `path`: the back end describes the changed
   * paths and the lists are patched; only a folder that appeared with unknown contents makes them
   * list the whole Workspace again. Changes that arrive while one round runs share the next round,
   * so a burst costs two rounds at most. Never fails.
   */
  listsChanged(paths: string | readonly string[]): Promise<void> {
    // A burst's paths are added together, so that they share one round.
    for (const path of typeof paths === "string" ? [paths] : paths) this.changedPaths.add(path);
    const start = () => {
      this.describing = this.describeChanged().finally(() => {
        this.describing = null;
      });
      return this.describing;
    };
    if (this.describing === null) return start();
    this.nextDescribing ??= this.describing.then(() => {
      this.nextDescribing = null;
      return this.describing ?? start();
    });
    return this.nextDescribing;
  }

  private async describeChanged(): Promise<void> {
    const paths = [...this.changedPaths];
    this.changedPaths.clear();
    if (paths.length === 0) return;
    try {
      const descriptions = await this.bridge.describePaths(paths);
      const state = this.core.getState();
      if (afterDescriptions({ files: state.files, directories: state.directories }, descriptions) === null) {
        await this.refreshLists();
      } else {
        // Patched against the lists as they are now (a save may have patched them meanwhile).
        this.patchLists((lists) => afterDescriptions(lists, descriptions) ?? lists);
      }
    } catch {
      await this.refreshQuietly();
    }
  }

  /** Lists the Workspace's documents and folders again; lists that did not change keep their identity. */
  async refreshLists(): Promise<void> {
    const patches: ((lists: FileLists) => FileLists)[] = [];
    this.listingsUnderWay.add(patches);
    let listed: FileLists;
    try {
      const [files, directories] = await Promise.all([this.bridge.listFiles(), this.bridge.listDirectories()]);
      listed = patches.reduce((lists, change) => change(lists), { files, directories } as FileLists);
    } finally {
      this.listingsUnderWay.delete(patches);
    }
    const files = listed.files as WorkspaceFileEntry[];
    const directories = listed.directories as string[];
    const state = this.core.getState();
    const sameFiles = sameList(
      state.files,
      files,
      (a, b) =>
        a.relativePath === b.relativePath &&
        a.name === b.name &&
        a.extension === b.extension &&
        a.size === b.size &&
        a.modifiedAtMs === b.modifiedAtMs,
    );
    const sameDirectories = sameList(state.directories, directories, (a, b) => a === b);
    if (sameFiles && sameDirectories) return;
    this.core.setState({
      ...(sameFiles ? {} : { files }),
      ...(sameDirectories ? {} : { directories }),
    });
  }

  /**
   * Lists again, never failing. Calls made while a listing runs share one more listing that starts
   * when it ends, so a burst of changes costs two listings, and every caller still gets lists taken
   * after its call.
   */
  refreshQuietly(): Promise<void> {
    if (this.listing === null) {
      this.listing = this.refreshLists()
        .catch(() => {
          // The lists stay as they were; the next change event or save lists again.
        })
        .finally(() => {
          this.listing = null;
        });
      return this.listing;
    }
    if (this.nextListing === null) {
      this.nextListing = this.listing.then(() => {
        this.nextListing = null;
        return this.refreshQuietly();
      });
    }
    return this.nextListing;
  }

  /** Every listed document outside "Daily/" with its text; one failed read fails the whole call. */
  async collectBackupFiles(): Promise<Record<string, string>> {
    const paths = this.core
      .getState()
      .files.map((file) => file.relativePath)
      .filter((path) => !path.startsWith("Daily/"));
    const texts = await Promise.all(paths.map((path) => this.bridge.readFile(path)));
    return Object.fromEntries(texts.map((file, index) => [paths[index], file.content]));
  }

  previewBackupFiles(files: Record<string, string>): Promise<FileImportPreview> {
    return this.bridge.previewFileImport(files);
  }

  async importBackupFiles(
    files: Record<string, string>,
    choice: MigrationChoice,
    replace = false,
  ): Promise<FileImportResult> {
    const result = await this.bridge.importFileBundle(files, choice, replace);
    await this.refreshQuietly();
    return result;
  }
}
