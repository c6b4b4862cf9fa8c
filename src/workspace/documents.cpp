// The user's free documents: every Markdown and text file in the Workspace outside ".kivo-daily".
// Listing, reading, saving with revisions, renaming without overwriting, removing to recovery and
// conflict copies. Saves, renames and removals mark their paths as own writes before any check;
// conflict copies are written unmarked so that other windows hear of them.
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "workspace/atomic_write.hpp"
#include "workspace/collision.hpp"
#include "workspace/documents.hpp"
#include "workspace/path_safety.hpp"
#include "workspace/text.hpp"
#include "workspace/sync_files.hpp"
#include "workspace/workspace.hpp"

namespace kivo {
namespace {

constexpr std::string_view kUnsupportedMessage = "Only .md, .markdown, and .txt files are supported.";

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool is_valid_utf8(std::string_view text) { return is_ascii(text) || is_utf8(text); }

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The extension of a file name without its dot; nothing when the name has none (a name that only
// starts with a dot, such as ".md", has none).
std::optional<std::string_view> name_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  return name.substr(dot + 1);
}

bool is_supported_name(std::string_view name) {
  auto extension = name_extension(name);
  if (!extension || extension->size() > 8) return false;
  const std::string lower = ascii_lower(*extension);
  return lower == "md" || lower == "markdown" || lower == "txt";
}

bool is_supported_file(const stdfs::path& path) {
  if (!path.has_filename()) return false;
  return is_supported_name(path.filename().native());
}

std::string_view last_component(std::string_view relative) {
  const std::size_t slash = relative.rfind('/');
  return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

// Whether a single file name passes the relative-path rules. A name from a folder listing is never
// empty, "." or ".." and holds no separator, so only the reserved device names (a stem of at most
// six characters before the first dot) can fail; longer names skip the full check.
Status validate_entry_name(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.remove_suffix(1);
  if (stem.size() > 6) return {};
  return validate_relative_path(name);
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

constexpr std::string_view kSkippedLongPathReason =
    "The path is longer than the system takes (at most 4095 bytes); Kivo Daily cannot open it and left "
    "it out.";

// Writes a warning for an entry the walk left out, the first time this process meets it.
void warn_once(const stdfs::path& root, const std::string& relative, std::string_view reason) {
  static std::mutex mutex;
  static std::unordered_set<std::string> warned;
  std::string key = root.native() + '/' + relative;
  std::lock_guard lock(mutex);
  if (!warned.insert(std::move(key)).second) return;
  std::fprintf(stderr, "Kivo Daily: warning: %s: %s\n", lossy_utf8(relative).c_str(), std::string(reason).c_str());
}

// The walk behind both listings. Real folders are walked first and linked folders afterwards, so a
// folder reachable both ways is listed under its real path; the visited set (canonical paths)
// makes every folder count once and ends link loops.
class WorkspaceWalk {
 public:
  struct Document {
    // Raw bytes below the root, "/" separated; left empty once the walk is over when they equal
    // `text` (see raw()). The walk found the file at root / raw().
    std::string relative;
    std::string text;  // `relative` as reported: valid UTF-8, forward slashes
    // The file's metadata (links followed) when the walk was asked for it; a failure to read it
    // is reported only after the walk, in listing order.
    std::optional<Result<FileStat>> metadata;

    const std::string& raw() const { return relative.empty() ? text : relative; }
  };

  // Everything: documents with metadata and the folders, in one walk.
  enum class Collect { Documents, DocumentsWithMetadata, Folders, Everything };

  WorkspaceWalk(const stdfs::path& root, Collect collect) : root_(root), collect_(collect) {}

  // Walks the folder `start` (relative to the root, "/" separated; empty for the root).
  Status run(std::string_view start) {
    std::string path = root_.native();
    if (!start.empty()) {
      if (path.empty() || path.back() != '/') path += '/';
      path += start;
      // The internal folder is never walked into, also when a link below `start` leads there.
      if (auto skipped = mark_internal_folders_visited(); !skipped) return skipped;
    }
    pending_.push_back({std::move(path), std::string(start), std::nullopt});
    while (!pending_.empty() || !linked_.empty()) {
      Folder next;
      if (!pending_.empty()) {
        next = std::move(pending_.back());
        pending_.pop_back();
      } else {
        next = std::move(linked_.back());
        linked_.pop_back();
      }
      if (auto walked = walk_folder(next); !walked) return walked;
    }
    return {};
  }

  std::vector<Document>& documents() { return documents_; }
  std::vector<std::string>& folders() { return folders_; }
  std::vector<SkippedEntry>& skipped() { return skipped_; }

 private:
  struct Folder {
    std::string path;  // absolute
    std::string relative;
    // Known without asking the system: a real folder inside an already canonical folder.
    std::optional<std::string> canonical;
    // Reached through a linked folder: its documents count, but it is no folder of the folder
    // listing, which follows no link.
    bool via_link = false;
  };

  Status mark_internal_folders_visited() {
    FileSystem& fs = file_system();
    auto entries = fs.list_directory(root_);
    if (!entries) return std::unexpected(entries.error());
    for (const DirEntry& entry : *entries) {
      if (!equals_ignoring_ascii_case(entry.name, kInternalFolder)) continue;
      if (auto internal = fs.canonicalize(root_ / entry.name)) visited_.insert(internal->native());
    }
    return {};
  }

  bool collect_files() const { return collect_ != Collect::Folders; }
  bool collect_folders() const { return collect_ == Collect::Folders || collect_ == Collect::Everything; }

  // An entry whose path the system cannot take is left out and reported; the walk goes on.
  void skip_long_path(const std::string& relative) {
    warn_once(root_, relative, kSkippedLongPathReason);
    skipped_.push_back({lossy_utf8(relative), std::string(kSkippedLongPathReason)});
  }

  Status walk_folder(const Folder& folder) {
    FileSystem& fs = file_system();
    if (folder.path.size() > kMaxPathBytes) {
      skip_long_path(folder.relative);
      return {};
    }
    const stdfs::path folder_path(folder.path);
    std::string canonical;
    if (folder.canonical) {
      canonical = *folder.canonical;
    } else {
      auto resolved = fs.canonicalize(folder_path);
      if (!resolved) return std::unexpected(resolved.error());
      if (!path_starts_with(*resolved, root_)) return {};
      canonical = std::move(resolved->native());
    }
    if (!visited_.insert(canonical).second) return {};

    const bool at_root = folder.relative.empty();
    const bool with_metadata = collect_ == Collect::DocumentsWithMetadata || collect_ == Collect::Everything;
    // Plain documents get their size and time read right here, relative to the open folder.
    auto entries = fs.list_directory_metadata(folder_path, [&](const DirEntry& entry) {
      return with_metadata && entry.type == FileType::Regular && is_supported_name(entry.name);
    });
    if (!entries) return std::unexpected(entries.error());
    // The folder's own part of every document path is checked once; a failure counts only when a
    // document is found below it.
    std::optional<Status> folder_rules;
    for (DirEntryMetadata& item : *entries) {
      const DirEntry& entry = item.entry;
      if (at_root && equals_ignoring_ascii_case(entry.name, kInternalFolder)) {
        // Counted as visited, so a link elsewhere cannot lead the walk into it either.
        if (auto internal = fs.canonicalize(folder_path / entry.name)) visited_.insert(internal->native());
        continue;
      }
      if (is_sync_tool_folder(entry.name)) continue;  // a sync tool's marker and archive, not content
      FileType type = entry.type;
      const bool wanted_file = collect_files() && is_supported_name(entry.name);
      if (type == FileType::Regular && !wanted_file) continue;

      std::string relative = at_root ? entry.name : folder.relative + "/" + entry.name;
      if (folder.path.size() + 1 + entry.name.size() > kMaxPathBytes) {
        skip_long_path(relative);
        continue;
      }
      auto entry_path = [&] {
        std::string path = folder.path;
        if (path.empty() || path.back() != '/') path += '/';
        path += entry.name;
        return path;
      };

      // The listing could not tell the type: the entry's own metadata, links not followed.
      bool type_from_lstat = false;
      if (type != FileType::Directory && type != FileType::Symlink && type != FileType::Regular) {
        auto info = fs.lstat(stdfs::path(entry_path()));
        if (!info) return std::unexpected(info.error());
        type = info->type;
        type_from_lstat = true;
      }

      if (type == FileType::Symlink) {
        std::string path = entry_path();
        const stdfs::path link(path);
        auto target = fs.canonicalize(link);
        if (!target) return std::unexpected(target.error());
        if (!path_starts_with(*target, root_)) continue;
        // A link into the internal folder is no document, whatever its name says.
        if (is_internal_workspace_path(relative_below(root_, *target).value_or(""))) continue;
        if (!collect_files()) continue;  // the folder listing neither collects nor follows links
        auto info = fs.stat(link);
        if (!info) return std::unexpected(info.error());
        if (info->type == FileType::Directory) {
          linked_.push_back({std::move(path), std::move(relative), std::nullopt, true});
        } else if (info->type == FileType::Regular && wanted_file) {
          // A linked file: its real location is checked in full.
          if (auto safe = WorkspaceRepository::validate_target(root_, root_ / relative); !safe) return safe;
          std::optional<Result<FileStat>> metadata;
          if (with_metadata) metadata = std::move(info);
          documents_.push_back({std::move(relative), {}, std::move(metadata)});
        }
        continue;
      }
      if (type == FileType::Directory) {
        if (collect_folders() && !folder.via_link) folders_.push_back(relative);
        // A real folder inside a canonical folder: its canonical path is known.
        std::string child = canonical;
        if (child.empty() || child.back() != '/') child += '/';
        child += entry.name;
        pending_.push_back({entry_path(), std::move(relative), std::move(child), folder.via_link});
        continue;
      }
      if (type == FileType::Regular && wanted_file) {
        // The folder was resolved inside the root and the entry is no link, so its real location
        // is that folder: only the name rules remain to be checked.
        if (!folder_rules) folder_rules = validate_relative_path(folder.relative);
        if (!*folder_rules) return *folder_rules;
        if (auto safe = validate_entry_name(entry.name); !safe) return safe;
        std::optional<Result<FileStat>> metadata;
        if (with_metadata) {
          metadata = type_from_lstat ? fs.stat(stdfs::path(entry_path())) : std::move(*item.metadata);
        }
        documents_.push_back({std::move(relative), {}, std::move(metadata)});
      }
    }
    return {};
  }

  stdfs::path root_;
  Collect collect_;
  std::vector<Folder> pending_;
  std::vector<Folder> linked_;
  std::unordered_set<std::string> visited_;
  std::vector<Document> documents_;
  std::vector<std::string> folders_;
  std::vector<SkippedEntry> skipped_;
};

// Raw path bytes that are reported unchanged: valid UTF-8 without a backslash.
bool is_plain_text(const std::string& raw) { return raw.find('\\') == std::string::npos && is_utf8(raw); }

std::string slash_text(const std::string& raw) {
  if (is_plain_text(raw)) return raw;
  return slash_path(stdfs::path(raw));
}

// The documents a finished walk found, sorted by their reported path.
std::vector<WorkspaceWalk::Document> sorted_documents(WorkspaceWalk& walk) {
  auto& found = walk.documents();
  for (auto& document : found) {
    if (is_plain_text(document.relative)) {
      document.text = std::move(document.relative);
      document.relative.clear();
    } else {
      document.text = slash_text(document.relative);
    }
  }
  // Sorted as compact (text, index) keys: comparing is cheap, moving whole documents around is not.
  std::vector<std::pair<std::string_view, std::size_t>> order;
  order.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) order.emplace_back(found[i].text, i);
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<WorkspaceWalk::Document> documents;
  documents.reserve(found.size());
  for (const auto& key : order) documents.push_back(std::move(found[key.second]));
  return documents;
}

Result<std::vector<WorkspaceWalk::Document>> walk_supported(const stdfs::path& root, std::string_view start,
                                                           WorkspaceWalk::Collect collect) {
  WorkspaceWalk walk(root, collect);
  if (auto done = walk.run(start); !done) return std::unexpected(done.error());
  return sorted_documents(walk);
}

// The folders a finished walk found, as reported, sorted.
std::vector<std::string> sorted_folders(WorkspaceWalk& walk) {
  std::vector<std::string> folders;
  folders.reserve(walk.folders().size());
  for (const auto& folder : walk.folders()) folders.push_back(slash_text(folder));
  std::sort(folders.begin(), folders.end());
  return folders;
}

Result<std::vector<std::string>> walk_user_directories(const stdfs::path& root) {
  WorkspaceWalk walk(root, WorkspaceWalk::Collect::Folders);
  if (auto done = walk.run({}); !done) return std::unexpected(done.error());
  return sorted_folders(walk);
}

Result<FileStat> regular_file_stat(const stdfs::path& path) {
  auto info = file_system().stat(path);
  if (!info || info->type != FileType::Regular) return fail(ErrorKind::NotFound, "");
  return *info;
}

}  // namespace

PathNames own_names(std::string_view relative) {
  const std::string_view name = last_component(relative);
  auto extension = name_extension(name);
  return {name, extension ? ascii_lower(*extension) : std::string()};
}

Result<std::vector<WalkedDocument>> walk_supported_documents(const stdfs::path& root, std::string_view start) {
  auto documents = walk_supported(root, start, WorkspaceWalk::Collect::Documents);
  if (!documents) return std::unexpected(documents.error());
  std::vector<WalkedDocument> walked;
  walked.reserve(documents->size());
  for (auto& document : *documents) {
    std::string absolute = root.native();
    if (absolute.empty() || absolute.back() != '/') absolute += '/';
    absolute += document.raw();
    std::string raw = document.raw();
    walked.push_back({std::move(document.text), std::move(raw), std::move(absolute)});
  }
  return walked;
}

Result<stdfs::path> WorkspaceRepository::user_file_path(std::string_view relative) const {
  if (auto checked = validate_relative_path(relative); !checked) return std::unexpected(checked.error());
  if (contains_internal_component(relative)) {
    return fail(ErrorKind::PermissionDenied, std::string(kInternalFilesMessage));
  }
  const stdfs::path path = root_ / stdfs::path(relative);
  if (!is_supported_file(path)) return fail(ErrorKind::InvalidInput, std::string(kUnsupportedMessage));
  if (auto safe = validate_target(root_, path); !safe) return std::unexpected(safe.error());
  // Whatever path leads there (a linked file or folder), the internal folder holds no documents.
  // The kernel enforces the same on every access (the root is confined); this gives the refusal
  // before anything is touched.
  stdfs::path existing = path;
  while (!file_system().lstat(existing).has_value() && existing.has_relative_path()) existing = existing.parent_path();
  if (auto resolved = file_system().canonicalize(existing); resolved && is_internal_workspace_path(relative_text(*resolved))) {
    return fail(ErrorKind::PermissionDenied, std::string(kInternalFilesMessage));
  }
  return path;
}

namespace {

// One listed document: `text` is its reported path, `raw` its path as the system names it.
WorkspaceFileEntry file_entry_of(std::string text, std::string_view raw, const FileStat& info) {
  WorkspaceFileEntry entry;
  const auto [name, extension] = own_names(raw);
  if (is_valid_utf8(name)) entry.name = std::string(name);
  if (is_valid_utf8(extension)) entry.extension = extension;
  entry.size = info.size;
  entry.modified_at_ms = system_time_ms(info);
  entry.relative_path = std::move(text);
  return entry;
}

// Gives every sync tool's conflict copy in `entries` the path of the listed file it belongs to
// (same folder, the name without the tool's marker).
void link_conflict_copies(std::vector<WorkspaceFileEntry>& entries) {
  std::unordered_set<std::string_view> listed;
  for (const auto& entry : entries) listed.insert(entry.relative_path);
  for (auto& entry : entries) {
    auto original = conflict_copy_original(entry.name);
    if (!original) continue;
    const auto slash = entry.relative_path.rfind('/');
    std::string path = slash == std::string::npos ? std::string() : entry.relative_path.substr(0, slash + 1);
    path += *original;
    if (listed.contains(path)) entry.conflict_of = std::move(path);
  }
}

// The listing entries of walked documents; the first metadata failure in listing order is the answer.
Result<std::vector<WorkspaceFileEntry>> file_entries(std::vector<WorkspaceWalk::Document> documents) {
  std::vector<WorkspaceFileEntry> entries;
  entries.reserve(documents.size());
  for (auto& document : documents) {
    if (!*document.metadata) return std::unexpected(document.metadata->error());
    const std::string raw = document.raw();
    entries.push_back(file_entry_of(std::move(document.text), raw, **document.metadata));
  }
  link_conflict_copies(entries);
  return entries;
}

}  // namespace

Result<std::vector<WorkspaceFileEntry>> WorkspaceRepository::list_files() const {
  auto documents = walk_supported(root_, {}, WorkspaceWalk::Collect::DocumentsWithMetadata);
  if (!documents) return std::unexpected(documents.error());
  return file_entries(std::move(*documents));
}

Result<WorkspaceListing> WorkspaceRepository::list_files_and_directories() const {
  WorkspaceWalk walk(root_, WorkspaceWalk::Collect::Everything);
  if (auto done = walk.run({}); !done) return std::unexpected(done.error());
  WorkspaceListing listing;
  auto files = file_entries(sorted_documents(walk));
  if (!files) return std::unexpected(files.error());
  listing.files = std::move(*files);
  listing.directories = sorted_folders(walk);
  listing.skipped = std::move(walk.skipped());
  return listing;
}

Result<WorkspaceFileEntry> WorkspaceRepository::file_entry(std::string_view relative) const {
  // The checks every listed document passes: the path rules, no internal folder on the way, a
  // supported name, and a real location inside the Workspace.
  auto path = user_file_path(relative);
  if (!path) return std::unexpected(path.error());
  if (auto named = validate_entry_name(last_component(relative)); !named) return std::unexpected(named.error());
  auto info = regular_file_stat(*path);
  if (!info) return fail(ErrorKind::NotFound, "The note file does not exist.");
  WorkspaceFileEntry entry = file_entry_of(std::string(relative), relative, *info);
  // A conflict copy names its file, as in a listing, when that file is there.
  if (auto original = conflict_copy_original(entry.name)) {
    const auto slash = entry.relative_path.rfind('/');
    std::string sibling = slash == std::string::npos ? std::string() : entry.relative_path.substr(0, slash + 1);
    sibling += *original;
    auto sibling_path = user_file_path(sibling);
    if (sibling_path && is_supported_name(*original) && regular_file_stat(*sibling_path)) entry.conflict_of = std::move(sibling);
  }
  return entry;
}

bool WorkspaceRepository::is_listed_folder(std::string_view relative) const {
  if (relative.empty() || !validate_relative_path(relative)) return false;
  stdfs::path path = root_;
  bool first = true;
  std::string_view rest = relative;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (name.empty() || (first && equals_ignoring_ascii_case(name, kInternalFolder))) return false;
    first = false;
    path /= std::string(name);
    // The folder listing follows no link.
    auto info = file_system().lstat(path);
    if (!info || info->type != FileType::Directory) return false;
  }
  return true;
}

Result<std::vector<std::string>> WorkspaceRepository::list_directories() const {
  return walk_user_directories(root_);
}

Result<std::vector<std::string>> WorkspaceRepository::list_supported_files() const {
  auto documents = walk_supported(root_, {}, WorkspaceWalk::Collect::Documents);
  if (!documents) return std::unexpected(documents.error());
  std::vector<std::string> paths;
  paths.reserve(documents->size());
  for (auto& document : *documents) paths.push_back(std::move(document.text));
  return paths;
}

Result<WorkspaceTextFile> WorkspaceRepository::read_file(std::string_view relative) const {
  auto path = user_file_path(relative);
  if (!path) return std::unexpected(path.error());
  auto info = regular_file_stat(*path);
  if (!info) return fail(ErrorKind::NotFound, "The note file does not exist.");
  auto bytes = file_system().read_file(*path);
  if (!bytes) return std::unexpected(bytes.error());
  auto decoded = decode_text(*bytes);
  if (!decoded) return std::unexpected(decoded.error());
  WorkspaceTextFile file;
  file.relative_path = relative_text(*path);
  file.content = std::move(decoded->text);
  file.revision = hash_bytes(*bytes);
  file.encoding = decoded->encoding;
  file.writable_as_utf8 = file.encoding == "utf-8";
  file.modified_at_ms = system_time_ms(*info);
  return file;
}

Result<SaveFileResult> WorkspaceRepository::save_file(std::string_view relative, std::string_view content,
                                                      const std::optional<std::string>& expected_revision,
                                                      bool force) const {
  auto path = user_file_path(relative);
  if (!path) return std::unexpected(path.error());
  mark_with_new_folders(*path, OwnChange::bytes(content));
  if (file_system().stat(*path).has_value()) {
    auto on_disk = file_system().read_file(*path);
    if (!on_disk) return std::unexpected(on_disk.error());
    if (auto allowed = check_save_conflict(*on_disk, expected_revision, force, false); !allowed) {
      return std::unexpected(allowed.error());
    }
  }
  // atomic_write_bytes creates the missing parent folders of a new document.
  if (auto written = atomic_write_bytes(root_, *path, content); !written) {
    return std::unexpected(written.error());
  }
  SaveFileResult result;
  result.relative_path = relative_text(*path);
  result.revision = hash_bytes(content);
  return result;
}

Result<std::string> WorkspaceRepository::rename_file(std::string_view from, std::string_view to) const {
  auto source = user_file_path(from);
  if (!source) return std::unexpected(source.error());
  auto target = user_file_path(to);
  if (!target) return std::unexpected(target.error());
  mark(*source, OwnChange::nothing());
  mark_with_new_folders(*target);
  FileSystem& fs = file_system();
  if (!regular_file_stat(*source)) return fail(ErrorKind::NotFound, "The source note does not exist.");
  if (paths_equal(*source, *target)) return relative_text(*source);

  bool collision = fs.lstat(*target).has_value();
  if (!collision) {
    const std::string wanted = target->filename().native();
    if (auto entries = fs.list_directory(target->parent_path())) {
      for (const DirEntry& entry : *entries) {
        if (!equals_ignoring_ascii_case(entry.name, wanted)) continue;
        if (paths_equal(target->parent_path() / entry.name, *source)) continue;
        collision = true;
        break;
      }
    }
  }
  if (collision) return fail(ErrorKind::AlreadyExists, "A note with this name already exists.");
  if (auto made = fs.create_directories(target->parent_path()); !made) return std::unexpected(made.error());
  // The kernel refuses a name taken since the scan above, in the same step as the rename.
  if (auto moved = fs.rename_no_replace(*source, *target); !moved) {
    if (moved.error().kind == ErrorKind::AlreadyExists) {
      return fail(ErrorKind::AlreadyExists, "A note with this name already exists.");
    }
    return std::unexpected(moved.error());
  }
  // Best effort, as for a move to recovery: the rename has happened and is reported, and it should
  // survive a power loss; a failed flush must not report it as not done.
  (void)fs.sync_directory(target->parent_path());
  return relative_text(*target);
}

Result<std::string> WorkspaceRepository::delete_file(std::string_view relative) const {
  auto path = user_file_path(relative);
  if (!path) return std::unexpected(path.error());
  mark(*path, OwnChange::nothing());
  if (!regular_file_stat(*path)) return fail(ErrorKind::NotFound, "The note does not exist.");
  auto recovered = move_to_recovery(root_, *path, "deleted");
  if (!recovered) return std::unexpected(recovered.error());
  return relative_text(*recovered);
}

Result<stdfs::path> WorkspaceRepository::move_file_to_recovery(const stdfs::path& path,
                                                               std::string_view reason) const {
  mark(path, OwnChange::nothing());
  return move_to_recovery(root_, path, reason);
}

Result<std::string> WorkspaceRepository::save_file_copy(std::string_view relative,
                                                        std::string_view content) const {
  auto path = user_file_path(relative);
  if (!path) return std::unexpected(path.error());
  auto copy = write_collision_copy(*path, "copy", content);
  if (!copy) return std::unexpected(copy.error());
  return relative_text(*copy);
}

Result<stdfs::path> WorkspaceRepository::write_collision_copy(const stdfs::path& path, std::string_view label,
                                                              std::string_view content, CopyReuse reuse) const {
  if (reuse == CopyReuse::SameBytes) {
    auto matching = matching_collision_copy(path, label, content);
    if (!matching) return std::unexpected(matching.error());
    if (*matching) return **matching;
  }
  auto copy = collision_safe_path(path, label);
  if (!copy) return copy;
  // The copy sits beside a checked path; its own name is checked too before anything is written.
  if (auto safe = validate_target(root_, *copy); !safe) return std::unexpected(safe.error());
  // atomic_write_bytes makes the missing folders (a daily copy may be the first file of its month).
  if (auto written = atomic_write_bytes(root_, *copy, content); !written) return std::unexpected(written.error());
  return copy;
}

Result<std::optional<stdfs::path>> WorkspaceRepository::matching_collision_copy(
    const stdfs::path& path, std::string_view label, std::string_view bytes) const {
  for (unsigned n = 1; n <= kLastCollisionNumber; ++n) {
    auto candidate = collision_name(path, label, n);
    if (!candidate) return std::unexpected(candidate.error());
    if (!file_system().stat(*candidate).has_value()) return std::optional<stdfs::path>{};
    auto existing = file_system().read_file(*candidate);
    if (!existing) return std::unexpected(existing.error());
    if (*existing == bytes) return std::optional<stdfs::path>{*candidate};
  }
  return std::optional<stdfs::path>{};
}

}  // namespace kivo
