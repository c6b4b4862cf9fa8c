#pragma once
// Where the Workspace lives: the per-user configuration file "workspace.json" that remembers it,
// the default Workspace ($HOME/Documents/Kivo Daily), the start-up decision and the ways of
// switching to another folder.
//
// Everything here runs on the main thread, one command at a time, except the folder picker, whose
// answer arrives later. The configuration file is outside any Workspace; it is written through the
// file-system seam with its own temporary file and backup copy, so "workspace.json" is always
// either the old or the new complete file. Nothing here moves, deletes or resets user data: every
// refusal leaves the previous Workspace live and the configuration unchanged.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/file_system.hpp"

namespace kivo {

class AppPlatform;
class WorkspaceService;

// The answer of every location command.
struct WorkspaceStatus {
  std::string state;                // ready | needs-confirmation | missing | config-error
  std::optional<std::string> path;  // absent only for config-error
  std::string default_path;         // empty when it could not be formed at start-up
  bool is_default = false;
  std::optional<std::string> message;  // absent for ready
};

inline constexpr std::string_view kConfigFileName = "workspace.json";
inline constexpr std::string_view kWorkspaceOverlapsApplication =
    "WORKSPACE_OVERLAPS_APPLICATION|The selected Workspace contains the running Kivo Daily "
    "application or development repository. Choose a separate folder so application files can "
    "never be mistaken for notes.";
inline constexpr std::string_view kPickerTitle = "Choose Kivo Daily Workspace";

// configuration folder / "workspace.json"; the platform's error when it cannot name the folder.
Result<stdfs::path> config_file_path(AppPlatform& platform);
// home / "Documents" / "Kivo Daily"; the platform's error when there is no home folder.
Result<stdfs::path> default_workspace_path(AppPlatform& platform);

// A status for `path` (absent for config-error): computes isDefault and turns paths into text.
WorkspaceStatus make_status(std::string_view state, const std::optional<stdfs::path>& path,
                            const std::string& default_path, std::optional<std::string> message);

// Writes {"version": 1, "lastWorkspacePath": <root resolved>} through
// ".workspace.json.kivo-tmp-{id}", keeping "workspace.json.backup-{id}" until the rename is done.
// On failure the temporary and backup files stay, and "workspace.json" is the old or the new file.
Status persist_config(AppPlatform& platform, const stdfs::path& root);

// The start-up decision: the remembered Workspace, else the default one, else a status explaining
// why neither can be opened. Makes a Workspace live only when answering "ready".
Result<WorkspaceStatus> bootstrap_workspace(WorkspaceService& service, AppPlatform& platform);

// Checks, initializes and makes live `path`. The refusals (relative path, not a folder, overlap with
// the application, non-empty without consent, not writable) all come before anything is created;
// the configuration is written before the live root changes.
Result<WorkspaceStatus> activate_path(WorkspaceService& service, AppPlatform& platform,
                                      const stdfs::path& path, bool allow_non_empty);
Result<WorkspaceStatus> activate_workspace(WorkspaceService& service, AppPlatform& platform,
                                           std::string_view path, bool allow_non_empty);
Result<WorkspaceStatus> return_to_default_workspace(WorkspaceService& service,
                                                    AppPlatform& platform, bool allow_non_empty);

// Shows the folder picker; `done` receives the chosen absolute path as text (invalid UTF-8
// replaced), or nothing when the user cancels or the answer is not an absolute path. Checks and
// changes nothing.
void choose_workspace_folder(AppPlatform& platform,
                             std::function<void(std::optional<std::string>)> done);

// Asks the platform to show the live Workspace in the file manager, without waiting.
// Fails with "No Workspace is active." or the platform's text.
Status open_workspace_folder(WorkspaceService& service, AppPlatform& platform);

}  // namespace kivo
