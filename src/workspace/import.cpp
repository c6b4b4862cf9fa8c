/*
 * Compares a map of document texts with the files in the Workspace and brings them in under one
 * conflict choice. The import runs the whole preview first and uses only its errors, then resolves
 * each key to a path and, when replacing, each listed document outside "Daily/", so a key or file
 * that fails there stops it before the first write. The write loop then compares each file afresh,
 * since its text and revision must be those of that moment. Replacement comes last, because it
 * needs the written files on disk to recognise them by their resolved paths.
 */
#include "workspace/import.hpp"

#include <set>
#include <utility>

#include "workspace/atomic_write.hpp"
#include "workspace/workspace.hpp"

namespace kivo {
namespace {

constexpr std::string_view kDailyPrefix = "Daily/";

// The match is on exact bytes and needs the slash: "Daily/a.md" is a daily key, "Dailyish/a.md" is
// not.
bool is_daily_key(std::string_view key) { return key.starts_with(kDailyPrefix); }

// A link counts by its target, so a broken link answers false, as does a stat that fails for
// another reason.
bool exists_following_links(const stdfs::path& path) { return file_system().stat(path).has_value(); }

}  // namespace

Result<FileImportPreview> preview_workspace_file_import(const WorkspaceRepository& repository,
                                                        const std::map<std::string, std::string>& files) {
  FileImportPreview preview;
  for (const auto& [key, text] : files) {
    if (is_daily_key(key)) {
      return fail(ErrorKind::InvalidInput, "Daily files must use the validated Daily backup data section.");
    }
    auto path = repository.user_file_path(key);
    if (!path) return std::unexpected(path.error());
    // A key with no file behind it is a new document and cannot conflict, so it is passed over
    // without a read.
    if (!exists_following_links(*path)) continue;
    auto current = repository.read_file(key);
    if (!current) return std::unexpected(current.error());
    if (current->content != text) preview.conflicts.push_back(key);
  }
  // The map is ordered by its keys' bytes already.
  preview.conflict_count = preview.conflicts.size();
  return preview;
}

Result<FileImportResult> import_workspace_file_bundle(const WorkspaceRepository& repository,
                                                      const std::map<std::string, std::string>& files,
                                                      ConflictChoice choice, bool replace) {
  if (auto preview = preview_workspace_file_import(repository, files); !preview) {
    return std::unexpected(preview.error());
  }
  std::map<std::string, stdfs::path> paths;
  for (const auto& [key, text] : files) {
    auto path = repository.user_file_path(key);
    if (!path) return std::unexpected(path.error());
    paths.emplace(key, *path);
  }
  if (replace) {
    // Every document that may be moved must resolve before anything is written.
    auto listed = repository.list_supported_files();
    if (!listed) return std::unexpected(listed.error());
    for (const std::string& relative : *listed) {
      if (is_daily_key(relative)) continue;
      // The resolved path is dropped; only the error matters here. Daily documents are passed over
      // because the replacement below does not move them.
      if (auto path = repository.user_file_path(relative); !path) return std::unexpected(path.error());
    }
  }

  FileImportResult result;
  for (const auto& [key, text] : files) {
    const stdfs::path& path = paths.at(key);
    if (!exists_following_links(path)) {
      auto saved = repository.save_file(key, text, std::nullopt, false);
      if (!saved) return std::unexpected(saved.error());
      ++result.imported;
      continue;
    }
    auto current = repository.read_file(key);
    if (!current) return std::unexpected(current.error());
    // Equal text changes none of the three counters, so their sum can be less than the number of
    // files. With one new, one equal and one differing file under Current, the result is imported
    // 1, skipped 1, copied 0.
    if (current->content == text) continue;
    switch (choice) {
      case ConflictChoice::Current:
        ++result.skipped;
        break;
      case ConflictChoice::Imported: {
        // The revision passed on belongs to the content just compared, which ties the overwrite to
        // that reading of the file.
        auto saved = repository.save_file(key, text, current->revision, true);
        if (!saved) return std::unexpected(saved.error());
        ++result.imported;
        break;
      }
      case ConflictChoice::Both: {
        auto copy = repository.write_collision_copy(path, "imported", text, CopyReuse::SameBytes);
        if (!copy) return std::unexpected(copy.error());
        ++result.copied;
        break;
      }
    }
  }

  if (replace) {
    // A key may name its document in another spelling (doubled separators, a linked folder); the
    // document it wrote is kept too, so an import never moves away what it has just written.
    std::set<std::string> written;
    for (const auto& [key, path] : paths) {
      auto real = file_system().canonicalize(path);
      // A path that cannot be resolved is entered in its normalized spelling.
      written.insert(real ? real->native() : path.lexically_normal().native());
    }
    // The earlier listing predates the writes, so the documents are listed again.
    auto listed = repository.list_supported_files();
    if (!listed) return std::unexpected(listed.error());
    for (const std::string& relative : *listed) {
      if (is_daily_key(relative) || files.contains(relative)) continue;
      auto path = repository.user_file_path(relative);
      if (!path) return std::unexpected(path.error());
      // A key "a//b.md" misses the listed name "a/b.md" in the test by name above, but both
      // resolve to one path, so the document is kept.
      if (auto real = file_system().canonicalize(*path); real && written.contains(real->native())) continue;
      auto moved = repository.move_file_to_recovery(*path, "backup-replace");
      if (!moved) return std::unexpected(moved.error());
    }
  }
  return result;
}

}  // namespace kivo
