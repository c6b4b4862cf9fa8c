/*
 * Decides which folder becomes the live Workspace and remembers it in a per-user configuration
 * file. At start-up a readable configuration leads to the remembered folder, and no configuration
 * leads to the default one; a folder that cannot simply be opened is answered with a status the
 * interface can show, while failing system calls come back as errors. Switching folders and the
 * first start on the default folder share one activation path, which checks the folder,
 * initializes it, saves the configuration and then sets the service's root. The remembered folder
 * is opened without that path, so it has its own checks.
 */
#include "workspace/location.hpp"

#include <utility>

#include "platform/app_platform.hpp"
#include "workspace/atomic_write.hpp"
#include "workspace/path_safety.hpp"
#include "workspace/records_json.hpp"
#include "workspace/workspace.hpp"

namespace kivo {
namespace {

constexpr std::string_view kDefaultOccupied =
    "The development repository occupies Documents/Kivo Daily, so it cannot also be initialized as "
    "user storage. Choose a separate QA Workspace or move the repository before testing the default "
    "Workspace.";
constexpr std::string_view kDefaultNeedsConfirmation =
    "Documents/Kivo Daily already exists and is not initialized. Confirm before Kivo Daily creates "
    "its internal folders.";
constexpr std::string_view kRememberedOverlaps =
    "The remembered Workspace contains the running Kivo Daily application or development "
    "repository. Choose a separate Workspace folder.";
constexpr std::string_view kRememberedMissing =
    "The remembered Workspace is missing or unavailable. Choose it again or return to the default "
    "Workspace.";
constexpr std::string_view kRememberedNotWorkspace =
    "The remembered folder is not an initialized Kivo Daily Workspace.";
constexpr std::string_view kConfigUnreadable =
    "Kivo Daily could not read its saved Workspace location. Choose the Workspace again; no "
    "Workspace data was changed.";
constexpr std::string_view kNotEmptyNeedsConfirmation =
    "This folder is not empty. Confirm before creating the Kivo Daily Workspace structure.";

// Why the remembered location could not be taken from the configuration file.
enum class ConfigFailure { Read, Format };

// A link to a folder counts as a folder, and a failing stat answers false, so an unreachable
// folder is treated like a missing one.
bool is_existing_folder(const stdfs::path& path) {
  auto info = file_system().stat(path);
  return info && info->type == FileType::Directory;
}

// The folder holds the running program (when its path is known) or looks like a source checkout.
bool overlaps_application(AppPlatform& platform, const stdfs::path& folder) {
  // When the platform cannot name the executable, only the source checkout test decides.
  if (auto executable = platform.executable_path();
      executable && path_contains_application(folder, *executable)) {
    return true;
  }
  return looks_like_development_repository(folder);
}

// Accepts two sets of field names, the one persist_config writes and a second one marked by
// "format" and "schemaVersion". Anything else, from broken JSON to a missing field, gives nothing,
// which the caller reports as a format failure.
std::optional<stdfs::path> remembered_from_text(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  std::optional<std::string> remembered;
  auto version = json_read::u32(*parsed, "version");
  auto last = json_read::string(*parsed, "lastWorkspacePath");
  // All three conditions must hold, otherwise the second set of fields decides. {"version": 1,
  // "lastWorkspacePath": "/home/a/Notes"} gives that path here; with version 2 it fails here,
  // finds no "format" below and gives nothing.
  if (version && last && *version == 1) {
    remembered = *last;
  } else {
    auto format = json_read::string(*parsed, "format");
    auto schema = json_read::u32(*parsed, "schemaVersion");
    auto path = json_read::string(*parsed, "workspacePath");
    if (format && schema && path && *format == "kivo-daily-app-config" && *schema == 1) {
      remembered = *path;
    }
  }
  if (!remembered) return std::nullopt;
  stdfs::path result(*remembered);
  // A relative path would depend on the directory the program was started from, so it is refused
  // as a format failure.
  if (!result.is_absolute()) return std::nullopt;
  return result;
}

// `failure` is set only when an error is returned. bootstrap_workspace needs the difference: a
// file with unusable content is renamed aside, one that could not be read stays where it is.
Result<stdfs::path> read_remembered(const stdfs::path& config, ConfigFailure& failure) {
  auto text = file_system().read_file(config);
  if (!text) {
    failure = ConfigFailure::Read;
    return std::unexpected(text.error());
  }
  auto remembered = remembered_from_text(*text);
  if (!remembered) {
    failure = ConfigFailure::Format;
    return fail(ErrorKind::InvalidData, "unreadable configuration");
  }
  return *remembered;
}

// For statuses about a remembered folder the default path is only information, so a missing home
// folder gives an empty text instead of stopping the start.
std::string default_text_or_empty(AppPlatform& platform) {
  auto path = default_workspace_path(platform);
  return path ? lossy_utf8(path->native()) : std::string();
}

}  // namespace

Result<stdfs::path> config_file_path(AppPlatform& platform) {
  auto folder = platform.config_dir();
  if (!folder) return std::unexpected(folder.error());
  return *folder / kConfigFileName;
}

Result<stdfs::path> default_workspace_path(AppPlatform& platform) {
  auto home = platform.home_dir();
  if (!home) return std::unexpected(home.error());
  return *home / "Documents" / "Kivo Daily";
}

WorkspaceStatus make_status(std::string_view state, const std::optional<stdfs::path>& path,
                            const std::string& default_path, std::optional<std::string> message) {
  WorkspaceStatus status;
  status.state = std::string(state);
  if (path) status.path = lossy_utf8(path->native());
  status.default_path = default_path;
  // Without a path, or with the empty default text that default_text_or_empty can give, the answer
  // is false and nothing is compared.
  status.is_default = path.has_value() && !default_path.empty() &&
                      paths_equal(*path, stdfs::path(default_path));
  status.message = std::move(message);
  return status;
}

// Fills and closes a temporary file before renaming it over the configuration, so a failure while
// writing leaves the old file untouched. `root` must already exist, because its canonical path is
// what gets stored.
Status persist_config(AppPlatform& platform, const stdfs::path& root) {
  FileSystem& fs = file_system();
  auto config = config_file_path(platform);
  if (!config) return std::unexpected(config.error());
  if (!config->has_parent_path()) return fail(ErrorKind::InvalidInput, "Configuration path has no parent.");
  const stdfs::path folder = config->parent_path();
  if (auto made = fs.create_directories(folder); !made) return made;
  auto resolved = fs.canonicalize(root);
  if (!resolved) return std::unexpected(resolved.error());

  Json record = Json::object();
  record["version"] = 1;
  record["lastWorkspacePath"] = lossy_utf8(resolved->native());
  const std::string bytes = record.dump(2) + "\n";

  // The temporary file sits in the configuration's own folder because a rename replaces a file in
  // one step only within one file system.
  const stdfs::path temp = folder / ("." + std::string(kConfigFileName) + ".kivo-tmp-" + unique_id());
  auto handle = fs.create_exclusive(temp, 0666);
  if (!handle) return std::unexpected(handle.error());
  // The handle is closed even when writing or syncing failed, and the earlier error is the one
  // answered. Syncing before the rename keeps the new name from pointing at content that has not
  // reached the disk.
  Status filled = write_all(fs, *handle, bytes);
  if (filled) filled = fs.sync(*handle);
  Status closed = fs.close(*handle);
  if (!filled) return filled;
  if (!closed) return closed;

  std::optional<stdfs::path> backup;
  // On a first start there is no file yet, so no backup is made. lstat looks at the name itself,
  // so a link there also counts as present.
  if (fs.lstat(*config).has_value()) {
    backup = folder / (std::string(kConfigFileName) + ".backup-" + unique_id());
    if (auto copied = fs.copy_file(*config, *backup); !copied) return copied;
  }
  if (auto renamed = fs.rename(temp, *config); !renamed) return renamed;
  // The new name must survive a power loss before the old content's copy is dropped.
  if (auto synced = fs.sync_directory(folder); !synced) return synced;
  // The new configuration is already in place, so a backup that cannot be removed does not turn
  // the save into a failure.
  if (backup) (void)fs.remove_file(*backup);
  return {};
}

Result<WorkspaceStatus> bootstrap_workspace(WorkspaceService& service, AppPlatform& platform) {
  auto config = config_file_path(platform);
  if (!config) return std::unexpected(config.error());

  // A configuration that stat cannot reach selects the default Workspace; the remembered branch
  // below needs a file it can try to read.
  if (!file_system().stat(*config).has_value()) {
    auto default_path = default_workspace_path(platform);
    if (!default_path) return std::unexpected(default_path.error());
    const std::string default_text = lossy_utf8(default_path->native());
    // activate_path would refuse this overlap with an error; testing it first lets the start
    // answer a status with its own message.
    if (overlaps_application(platform, *default_path)) {
      return make_status("missing", *default_path, default_text, std::string(kDefaultOccupied));
    }
    if (file_system().stat(*default_path).has_value()) {
      auto non_empty = is_non_empty(*default_path);
      if (!non_empty) return std::unexpected(non_empty.error());
      // The call below passes consent for a non-empty folder, so the question has to be asked
      // here. A default folder holding loose files stops with "needs-confirmation"; an absent,
      // empty or already valid one goes on to activation.
      if (*non_empty && !WorkspaceRepository::is_valid(*default_path)) {
        return make_status("needs-confirmation", *default_path, default_text,
                           std::string(kDefaultNeedsConfirmation));
      }
    }
    return activate_path(service, platform, *default_path, true);
  }

  ConfigFailure failure = ConfigFailure::Format;
  auto remembered = read_remembered(*config, failure);
  if (remembered) {
    const std::string default_text = default_text_or_empty(platform);
    if (overlaps_application(platform, *remembered)) {
      return make_status("missing", *remembered, default_text, std::string(kRememberedOverlaps));
    }
    if (!is_existing_folder(*remembered)) {
      return make_status("missing", *remembered, default_text, std::string(kRememberedMissing));
    }
    // Tested before initialize, so a remembered folder that is no longer a Workspace is not set up
    // again without the user's confirmation.
    if (!WorkspaceRepository::is_valid(*remembered)) {
      return make_status("needs-confirmation", *remembered, default_text,
                         std::string(kRememberedNotWorkspace));
    }
    auto repository = WorkspaceRepository::initialize(*remembered);
    if (!repository) return std::unexpected(repository.error());
    if (auto live = service.set_root(repository->root(), platform); !live) {
      return std::unexpected(live.error());
    }
    // Written on every start, which also rewrites an older-format file in the current format.
    if (auto saved = persist_config(platform, repository->root()); !saved) {
      return std::unexpected(saved.error());
    }
    return make_status("ready", repository->root(), default_text, std::nullopt);
  }

  const std::string default_text = default_text_or_empty(platform);
  std::string suffix;
  // Only a file that was read but not understood is renamed aside. Once it is gone, the next start
  // finds no configuration and takes the default branch, unless a Workspace was activated in
  // between.
  if (failure == ConfigFailure::Format && config->has_parent_path() &&
      file_system().lstat(*config).has_value()) {
    const stdfs::path corrupt =
        config->parent_path() / (std::string(kConfigFileName) + ".corrupt-" + unique_id());
    // A failed rename only leaves the sentence out of the message; the answer is "config-error"
    // either way.
    if (file_system().rename(*config, corrupt)) {
      suffix = " The unreadable file was preserved as " + lossy_utf8(corrupt.native()) + ".";
    }
  }
  return make_status("config-error", std::nullopt, default_text,
                     std::string(kConfigUnreadable) + suffix);
}

Result<WorkspaceStatus> activate_path(WorkspaceService& service, AppPlatform& platform,
                                      const stdfs::path& path, bool allow_non_empty) {
  if (!path.is_absolute()) return fail(ErrorKind::InvalidInput, "Workspace path must be absolute.");
  auto info = file_system().stat(path);
  // A path that stat cannot find skips the checks for folder type, content and writability, but
  // not the overlap test, and goes on to initialize.
  const bool exists = info.has_value();
  if (exists && info->type != FileType::Directory) {
    return fail(ErrorKind::InvalidInput, "Workspace path is not a folder.");
  }
  if (overlaps_application(platform, path)) {
    return fail(ErrorKind::PermissionDenied, std::string(kWorkspaceOverlapsApplication));
  }
  // The default path is needed for the status text. Forming it here means a missing home folder
  // stops the activation before anything is created.
  auto default_path = default_workspace_path(platform);
  if (!default_path) return std::unexpected(default_path.error());
  const std::string default_text = lossy_utf8(default_path->native());

  if (exists) {
    auto non_empty = is_non_empty(path);
    if (!non_empty) return std::unexpected(non_empty.error());
    // The question arises only for a folder with content that is not yet a Workspace, and only
    // without consent. The same call with `allow_non_empty` true passes this point, and an
    // initialized Workspace passes it either way.
    if (*non_empty && !allow_non_empty && !WorkspaceRepository::is_valid(path)) {
      return make_status("needs-confirmation", path, default_text,
                         std::string(kNotEmptyNeedsConfirmation));
    }
    if (auto writable = validate_writable(path); !writable) {
      // The error keeps its kind and gains a sentence telling the user that nothing was switched.
      return fail(writable.error().kind,
                  "The selected Workspace is not writable. No Workspace was activated: " +
                      writable.error().message);
    }
  }

  auto repository = WorkspaceRepository::initialize(path);
  if (!repository) return std::unexpected(repository.error());
  // This is the first writability check for a folder that did not exist above. From here on the
  // repository's own root is used instead of the path passed in.
  if (auto writable = validate_writable(repository->root()); !writable) {
    return std::unexpected(writable.error());
  }
  // Saved before the service switches, so a failed save leaves the previous Workspace live.
  if (auto saved = persist_config(platform, repository->root()); !saved) {
    return std::unexpected(saved.error());
  }
  if (auto live = service.set_root(repository->root(), platform); !live) {
    return std::unexpected(live.error());
  }
  return make_status("ready", repository->root(), default_text, std::nullopt);
}

Result<WorkspaceStatus> activate_workspace(WorkspaceService& service, AppPlatform& platform,
                                           std::string_view path, bool allow_non_empty) {
  return activate_path(service, platform, stdfs::path(path), allow_non_empty);
}

Result<WorkspaceStatus> return_to_default_workspace(WorkspaceService& service,
                                                    AppPlatform& platform, bool allow_non_empty) {
  auto default_path = default_workspace_path(platform);
  if (!default_path) return std::unexpected(default_path.error());
  // The start-up questions are not repeated here: an overlapping default folder gives the error
  // from activate_path, and a non-empty one depends on the caller's consent.
  return activate_path(service, platform, *default_path, allow_non_empty);
}

void choose_workspace_folder(AppPlatform& platform,
                             std::function<void(std::optional<std::string>)> done) {
  platform.pick_folder(std::string(kPickerTitle),
                       [done = std::move(done)](std::optional<std::string> chosen) {
                         if (!chosen || chosen->empty() || !stdfs::path(*chosen).is_absolute()) {
                           done(std::nullopt);
                           return;
                         }
                         done(lossy_utf8(*chosen));
                       });
}

Status open_workspace_folder(WorkspaceService& service, AppPlatform& platform) {
  auto root = service.root();
  if (!root) return std::unexpected(root.error());
  // The native path is passed rather than the lossy text used in statuses, so a folder name that
  // is not valid UTF-8 is handed over unchanged.
  return platform.open_with_default_handler(root->native());
}

}  // namespace kivo
