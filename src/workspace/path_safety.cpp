/*
 * Path checks here run on component lists made by split_components, so "/a/b" lies below "/a"
 * while "/a/bc" does not lie below "/a/b". The purely textual checks come first and give a fixed
 * message. validate_target builds on them: it compares target and root by text, runs the
 * relative-path and length checks, and only then asks the file system where the nearest existing
 * part really leads. inspect_workspace_candidate is the other main path, combining folder probes
 * into one classification. No state is kept between calls, so an answer describes the disk only at
 * the moment of the call.
 */
#include "workspace/path_safety.hpp"

#include <array>
#include <cctype>

#include "workspace/atomic_write.hpp"
#include "workspace/workspace.hpp"

namespace kivo {
namespace {

enum class ComponentKind { Root, CurDir, ParentDir, Normal };

// The text is a view into the string that was split, so that string must outlive the component
// list. Callers therefore keep resolved paths in locals or split them within one expression.
struct Component {
  ComponentKind kind;
  std::string_view text;
};

// Splits a path the way the rules read it: a leading "/" is the root, a leading "." is a
// current-folder reference, ".." is a parent reference; repeated and trailing separators and inner
// "." components produce nothing.
std::vector<Component> split_components(std::string_view path) {
  std::vector<Component> parts;
  std::size_t i = 0;
  if (!path.empty() && path.front() == '/') {
    parts.push_back({ComponentKind::Root, path.substr(0, 1)});
    while (i < path.size() && path[i] == '/') ++i;
  }
  // Tells whether a "." would be the very first component. "./a" gives CurDir and Normal, whereas
  // "a/./b" gives just a and b, and "/./a" gives Root and a, because a root already fills the
  // first place.
  bool first = parts.empty();
  while (i < path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view name = path.substr(i, end - i);
    if (name == ".") {
      if (first) parts.push_back({ComponentKind::CurDir, name});
    } else if (name == "..") {
      parts.push_back({ComponentKind::ParentDir, name});
    } else if (!name.empty()) {
      parts.push_back({ComponentKind::Normal, name});
    }
    if (!name.empty()) first = false;
    i = end;
    while (i < path.size() && path[i] == '/') ++i;
  }
  return parts;
}

// An empty prefix matches every path. Kind and text must both agree, and letter case counts.
bool components_start_with(const std::vector<Component>& path, const std::vector<Component>& prefix) {
  if (prefix.size() > path.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (path[i].kind != prefix[i].kind || path[i].text != prefix[i].text) return false;
  }
  return true;
}

// Folds only A to Z, independent of the locale; the bytes of multi-byte characters must match
// exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Windows reserves these names whatever extension follows, so only the part before the first dot
// counts: "nul.txt" and "Con .log" are reserved, while "COM0", "com10" and "console" are not.
bool is_reserved_device_name(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.remove_suffix(1);
  // A name that starts with a dot, such as ".git", has an empty stem and is never reserved.
  if (stem.empty()) return false;
  std::string upper(stem);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  static constexpr std::array<std::string_view, 5> kFixed = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
  for (std::string_view reserved : kFixed) {
    if (upper == reserved) return true;
  }
  if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
      upper[3] >= '1' && upper[3] <= '9') {
    return true;
  }
  return false;
}

// Falls back to the given path because a folder that does not exist yet cannot be resolved but
// must still be comparable.
stdfs::path resolved_or_given(const stdfs::path& path) {
  auto resolved = file_system().canonicalize(path);
  return resolved ? *resolved : path;
}

bool exists_following_links(const stdfs::path& path) {
  return file_system().stat(path).has_value();
}

bool is_folder(const stdfs::path& path) {
  auto info = file_system().stat(path);
  return info && info->type == FileType::Directory;
}

}  // namespace

bool path_starts_with(const stdfs::path& path, const stdfs::path& prefix) {
  return components_start_with(split_components(path.native()), split_components(prefix.native()));
}

bool paths_equal(const stdfs::path& a, const stdfs::path& b) {
  auto left = resolved_or_given(a);
  auto right = resolved_or_given(b);
  auto lc = split_components(left.native());
  auto rc = split_components(right.native());
  // Equal sizes turn the prefix test into full equality; without the size check "/a" would equal
  // "/a/b".
  return lc.size() == rc.size() && components_start_with(lc, rc);
}

bool looks_like_development_repository(const stdfs::path& folder) {
  if (exists_following_links(folder / ".git")) return true;
  // The desktop shell's project of this program is the folder src/app (the GTK/WebKit window).
  return exists_following_links(folder / "package.json") && is_folder(folder / "src") &&
         is_folder(folder / "src" / "app");
}

bool path_contains_application(const stdfs::path& folder, const stdfs::path& executable) {
  return path_starts_with(resolved_or_given(executable), resolved_or_given(folder));
}

Result<bool> is_non_empty(const stdfs::path& folder) {
  if (!is_folder(folder)) return false;
  auto entries = file_system().list_directory(folder);
  if (!entries) return std::unexpected(entries.error());
  return !entries->empty();
}

Status validate_writable(const stdfs::path& folder) {
  FileSystem& fs = file_system();
  const stdfs::path probe = folder / (".kivo-daily-write-test-" + unique_id());
  // The probe name carries a fresh unique id, so exclusive creation stands in for create-or-truncate
  // without ever truncating a file that belongs to someone else.
  auto handle = fs.create_exclusive(probe, 0666);
  if (!handle) return std::unexpected(handle.error());
  Status outcome = write_all(fs, *handle, "write-test");
  // Syncing before the verdict lets errors that the system reports only when data reaches the disk
  // count as a failed test.
  if (outcome) outcome = fs.sync(*handle);
  // The handle is closed even after a failed write or sync, and a close error is reported only if
  // nothing failed earlier, so the first cause is kept.
  Status closed = fs.close(*handle);
  if (outcome && !closed) outcome = closed;
  (void)fs.remove_file(probe);
  return outcome;
}

Status validate_relative_path(std::string_view relative) {
  auto parts = split_components(relative);
  if (!parts.empty() && parts.front().kind == ComponentKind::Root) {
    return fail(ErrorKind::PermissionDenied, std::string(kAbsolutePathMessage));
  }
  for (const Component& part : parts) {
    if (part.kind != ComponentKind::Normal) {
      return fail(ErrorKind::PermissionDenied, std::string(kTraversalMessage));
    }
  }
  // A separate pass, so traversal anywhere wins over a reserved name: "nul/../a" gets the
  // traversal message.
  for (const Component& part : parts) {
    if (is_reserved_device_name(part.text)) {
      return fail(ErrorKind::InvalidInput, std::string(kReservedNamePrefix) + lossy_utf8(part.text));
    }
  }
  return {};
}

Status validate_path_length(const stdfs::path& absolute) {
  // Names are checked before the total, so one 5000-byte name is reported as a name that is too
  // long, not as a path that is too long.
  for (const Component& part : split_components(absolute.native())) {
    if (part.text.size() > kMaxNameBytes) {
      return fail(ErrorKind::InvalidInput, std::string(kNameTooLongMessage));
    }
  }
  if (absolute.native().size() > kMaxPathBytes) {
    return fail(ErrorKind::InvalidInput, std::string(kPathTooLongMessage));
  }
  return {};
}

bool is_internal_workspace_path(std::string_view relative) {
  auto parts = split_components(relative);
  return !parts.empty() && parts.front().kind == ComponentKind::Normal &&
         equals_ignoring_ascii_case(parts.front().text, kInternalFolder);
}

// Unlike is_internal_workspace_path, this also catches a nested folder, as in
// "notes/.kivo-daily/x".
bool contains_internal_component(std::string_view relative) {
  for (const Component& part : split_components(relative)) {
    if (part.kind == ComponentKind::Normal && equals_ignoring_ascii_case(part.text, kInternalFolder)) {
      return true;
    }
  }
  return false;
}

// The root must already be resolved: the resolved target is compared with it as given, so a root
// reached through a link would make valid targets fail. A target equal to the root passes the
// textual checks, since nothing remains after the prefix.
Status WorkspaceRepository::validate_target(const stdfs::path& root, const stdfs::path& target) {
  auto target_parts = split_components(target.native());
  auto root_parts = split_components(root.native());
  if (target_parts.empty() || target_parts.front().kind != ComponentKind::Root ||
      !components_start_with(target_parts, root_parts)) {
    return fail(ErrorKind::PermissionDenied, std::string(kEscapesMessage));
  }
  // Rebuilds the part below the root: root "/w" and target "/w/daily/a.md" give "daily/a.md".
  // Target "/w/../x" passes the prefix test, but its rest "../x" is then refused as traversal.
  std::string rest;
  for (std::size_t i = root_parts.size(); i < target_parts.size(); ++i) {
    if (!rest.empty()) rest += '/';
    rest += target_parts[i].text;
  }
  if (auto checked = validate_relative_path(rest); !checked) return checked;
  // Refused here, before any folder of the path is made or any byte written.
  if (auto fits = validate_path_length(target); !fits) return fits;

  // A link counts as present even when it leads nowhere, so a dangling link or a loop is resolved
  // (and refused with the system's text) instead of being skipped in favour of its folder.
  stdfs::path existing = target;
  // Climbs to the nearest entry that is present, since a file about to be created cannot be
  // resolved itself.
  while (!file_system().lstat(existing).has_value()) {
    // Stops at "/", whose parent is itself; without this test the loop could run forever.
    if (!existing.has_relative_path()) {
      return fail(ErrorKind::NotFound, std::string(kNoParentMessage));
    }
    existing = existing.parent_path();
  }
  auto resolved = file_system().canonicalize(existing);
  if (!resolved) return std::unexpected(resolved.error());
  // Catches links that lead out. If "/w/link" points to "/etc", the target "/w/link/new.md" climbs
  // to "/w/link", resolves to "/etc" and is refused.
  if (!path_starts_with(*resolved, root)) {
    return fail(ErrorKind::PermissionDenied, std::string(kResolvesOutsideMessage));
  }
  return {};
}

Result<WorkspaceCandidate> inspect_workspace_candidate(std::string_view path_text) {
  const stdfs::path path(path_text);
  if (!path.is_absolute()) return fail(ErrorKind::InvalidInput, "Choose an absolute folder path.");
  auto info = file_system().stat(path);
  const bool exists = info.has_value();
  if (exists && info->type != FileType::Directory) {
    return fail(ErrorKind::InvalidInput, "The selected path is not a folder.");
  }
  WorkspaceCandidate candidate;
  candidate.path = lossy_utf8(path_text);
  candidate.exists = exists;
  bool repository = false;
  if (exists) {
    auto non_empty = is_non_empty(path);
    if (!non_empty) return std::unexpected(non_empty.error());
    candidate.non_empty = *non_empty;
    candidate.valid_workspace = WorkspaceRepository::is_valid(path);
    repository = looks_like_development_repository(path);
  }
  // The order sets the precedence: a folder that is both a repository and a valid Workspace is
  // classified as a repository.
  if (exists && repository) {
    candidate.classification = "development-repository";
    candidate.message = "This folder is a development repository and cannot be used as note storage.";
  } else if (exists && candidate.valid_workspace) {
    candidate.classification = "valid-workspace";
    candidate.message =
        "Existing Kivo Daily Workspace found. Its notes and metadata will be reused without reset or "
        "migration.";
  } else if (exists) {
    // The emptiness is tested again for the classification, as the folder may have changed.
    auto non_empty = is_non_empty(path);
    if (!non_empty) return std::unexpected(non_empty.error());
    if (*non_empty) {
      candidate.classification = "non-empty-unrelated";
      candidate.message =
          "This folder is not empty and is unrelated to Kivo Daily. Explicit confirmation is required "
          "before adding Kivo Daily folders; existing files will not be overwritten.";
    } else {
      candidate.classification = "empty-folder";
      candidate.message = "This folder is empty and can be initialized as an Kivo Daily Workspace.";
    }
  } else {
    candidate.classification = "missing-folder";
    candidate.message = "This folder does not exist yet. Kivo Daily can create and initialize it.";
  }
  // A repository needs no confirmation because it cannot be used at all, and a missing or empty
  // folder has nothing to confirm.
  candidate.requires_confirmation = !repository && candidate.non_empty && !candidate.valid_workspace;
  return candidate;
}

}  // namespace kivo
