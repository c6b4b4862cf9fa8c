#pragma once
// Which folders may become a Workspace, and which paths from outside may be used inside one.
//
// Every function here is stateless and only reads the file system through `file_system()`, except
// `validate_writable`, which creates and removes one small probe file. None of them holds a lock;
// all may be called from any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"

namespace kivo {

// What `inspect_workspace_candidate` tells the user about a folder before anything is created.
struct WorkspaceCandidate {
  std::string path;            // as given (invalid UTF-8 replaced)
  std::string classification;  // development-repository | valid-workspace | non-empty-unrelated |
                               // empty-folder | missing-folder
  bool exists = false;
  bool non_empty = false;
  bool valid_workspace = false;
  bool requires_confirmation = false;
  std::optional<std::string> message;  // always present
};

// Describes an absolute folder path. Fails with "Choose an absolute folder path." for a relative
// path, "The selected path is not a folder." for anything that is not a folder, or the system's
// text when the folder cannot be listed. Changes nothing.
Result<WorkspaceCandidate> inspect_workspace_candidate(std::string_view path);

// True when `folder` holds a ".git" entry (file, folder or a link to either), or holds
// "package.json" together with the folders "src" and "src/app". "src/app" is where this program's
// own desktop shell (the GTK/WebKit window) lives, so a copy of the program's source tree is
// recognised even without its ".git". File-system errors count as "absent".
bool looks_like_development_repository(const stdfs::path& folder);

// True when `executable` lies in `folder` or below it, compared component by component after both
// are resolved (a path that cannot be resolved is used as given): /a/b starts with /a, not /a/bc.
bool path_contains_application(const stdfs::path& folder, const stdfs::path& executable);

// False when `folder` is not a folder; true when it has at least one entry (hidden ones count);
// the system's error when it cannot be listed.
Result<bool> is_non_empty(const stdfs::path& folder);

// The write test: creates ".kivo-daily-write-test-{id}" in `folder`, writes 10 bytes, forces them
// to disk, and always tries to remove the probe. Answers the first failure with its text.
Status validate_writable(const stdfs::path& folder);

// Checks a Workspace-relative path: not absolute ("Absolute paths are not allowed."), no "..",
// no leading "." and no root ("Parent traversal and path prefixes are not allowed."), no reserved
// device name in any component ("Reserved file name is not allowed: {name}"). Empty passes.
Status validate_relative_path(std::string_view relative);

// Checks what the file system can hold before anything is written or created: every component of
// `absolute` at most kMaxNameBytes bytes (kNameTooLongMessage), the whole path at most
// kMaxPathBytes bytes (kPathTooLongMessage). Bytes are counted, so a multi-byte character counts
// for each of its bytes.
Status validate_path_length(const stdfs::path& absolute);

// True when the first component of `relative` is ".kivo-daily" in any ASCII letter case.
bool is_internal_workspace_path(std::string_view relative);

// True when any component of `relative` is ".kivo-daily" in any ASCII letter case.
bool contains_internal_component(std::string_view relative);

// Whether two paths name the same place: each is resolved (falling back to the path as given) and
// the components are compared one by one, case-sensitively.
bool paths_equal(const stdfs::path& a, const stdfs::path& b);

// Whether `path` equals `prefix` or lies below it, component by component, without resolving.
bool path_starts_with(const stdfs::path& path, const stdfs::path& prefix);

// Error texts shared with the callers and their tests.
inline constexpr std::string_view kAbsolutePathMessage = "Absolute paths are not allowed.";
inline constexpr std::string_view kTraversalMessage =
    "Parent traversal and path prefixes are not allowed.";
inline constexpr std::string_view kReservedNamePrefix = "Reserved file name is not allowed: ";
inline constexpr std::string_view kEscapesMessage = "Path escapes the active Workspace.";
inline constexpr std::string_view kResolvesOutsideMessage =
    "Path resolves outside the active Workspace.";
inline constexpr std::string_view kNoParentMessage = "Path has no valid Workspace parent.";
// The longest folder or file name Linux file systems hold, and the longest path the system takes
// (PATH_MAX less its final NUL byte).
inline constexpr std::size_t kMaxNameBytes = 255;
inline constexpr std::size_t kMaxPathBytes = 4095;
inline constexpr std::string_view kNameTooLongMessage =
    "The name is too long: at most 255 bytes per folder or file name.";
inline constexpr std::string_view kPathTooLongMessage =
    "The path is too long: at most 4095 bytes for the whole path, the Workspace folder included.";

}  // namespace kivo
