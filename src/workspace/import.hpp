#pragma once
// Bringing a backup's documents (a map from Workspace-relative path to text) into the live
// Workspace: a preview of the conflicts, and the import under one conflict rule.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/file_system.hpp"
#include "workspace/records.hpp"

namespace kivo {

class WorkspaceRepository;

struct FileImportPreview {
  std::uint64_t conflict_count = 0;
  std::vector<std::string> conflicts;  // keys whose file holds other text, in byte order
};

struct FileImportResult {
  std::uint64_t imported = 0;  // new documents, and conflicts overwritten under "imported"
  std::uint64_t skipped = 0;   // conflicts kept under "current"
  std::uint64_t copied = 0;    // conflicts answered with an "(imported)" copy under "both"
};

// Which keys of `files` name an existing document with other text. Fails, before anything is
// read, on a key below "Daily/" ("Daily files must use the validated Daily backup data section."),
// and on a key that is not a safe document path. Changes nothing.
Result<FileImportPreview> preview_workspace_file_import(const WorkspaceRepository& repository,
                                                        const std::map<std::string, std::string>& files);

// Writes `files` under `choice` (a conflict under "both" gets an "(imported)" copy). Every path it
// writes, overwrites or moves is marked as an own write by the repository, except the copies,
// which other windows should hear about. With
// `replace`, every other document outside "Daily/" is moved to recovery ("backup-replace"); nothing
// is deleted. A failure stops at that point; what was already written or moved stays.
Result<FileImportResult> import_workspace_file_bundle(const WorkspaceRepository& repository,
                                                      const std::map<std::string, std::string>& files,
                                                      ConflictChoice choice, bool replace);

}  // namespace kivo
