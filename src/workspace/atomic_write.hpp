#pragma once
// The crash-safe write protocol, recovery copies and the names they use. Every file-system call
// goes through `file_system()`.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/error.hpp"
#include "platform/file_system.hpp"
#include "workspace/records.hpp"

namespace kivo {

using Json = nlohmann::ordered_json;

// "{pid}-{timestamp}-{counter}"; two ids of one process always differ (the counter is a
// process-wide atomic starting at 1). Thread-safe.
std::string unique_id();
// Decimal whole seconds since the Unix epoch; "0" before the epoch.
std::string timestamp();

// Writes `bytes` to `target` (an absolute path inside the canonical `root`, already checked by the
// caller) through a temporary file ".{name}.kivo-tmp-{id}" next to it, synchronised before it takes
// the target's place by one rename. The prior version is kept as
// recovery/"{name}.previous-{id}.bak" (a second name of the prior file, or a copy where the file
// system cannot link it) and deleted once the target reads back identical. After the rename the
// target's folder is synchronised, so a reported success survives a power loss. The target's folder
// and the recovery folder are each resolved once per write, and made only when missing.
// Failures and what they leave behind:
//  - "Write target escapes Workspace." / "Write target has no parent.": nothing touched.
//  - parent or temporary file cannot be created: file-system message, nothing left.
//  - write, sync or close of the temporary file fails: file-system message (or "failed to write
//    whole buffer"); the temporary file stays next to the untouched target.
//  - recovery folder cannot be created: file-system message; temporary file stays.
//  - backup or rename fails: "{error} Original file was preserved. Unsaved content recovery:
//    {path}" naming recovery/"{name}.failed-{id}.tmp" (or the temporary file); target unchanged.
//  - folder synchronisation after the rename fails: file-system message; the new content is at the
//    target and the prior version stays in recovery.
//  - read-back differs: "Saved file failed read-back verification. ... Unverified content recovery:
//    {path}" naming recovery/"{name}.unverified-{id}.tmp"; prior content restored (or the target
//    absent when there was none).
Status atomic_write_bytes(const stdfs::path& root, const stdfs::path& target, std::string_view bytes);

// The bytes write_json writes for `value`: the pretty form plus one final line feed; kind
// InvalidData for a value that cannot be written.
Result<std::string> json_file_bytes(const Json& value);

// Writes a record (or any JSON value) in the pretty form of records_json.hpp plus one final line
// feed, through atomic_write_bytes. A value that cannot be written (a non-finite number, invalid
// UTF-8) fails with kind InvalidData and touches nothing.
Status write_json(const stdfs::path& root, const stdfs::path& target, const Json& value);
Status write_json(const stdfs::path& root, const stdfs::path& target, const BoardFile& record);
Status write_json(const stdfs::path& root, const stdfs::path& target, const WorkspaceSettingsFile& record);
Status write_json(const stdfs::path& root, const stdfs::path& target, const MigrationFile& record);

// Moves `path` into the recovery folder as "{name}.{reason}.{id}.bak" ("recovered-file" when the
// name is missing or not UTF-8); answers the new path. On failure the file stays in place.
Result<stdfs::path> move_to_recovery(const stdfs::path& root, const stdfs::path& path,
                                     std::string_view reason);
// Moves leftover temporary files (names containing ".kivo-tmp-") below root/Daily into recovery as
// "{name}.stale.{id}"; answers how many. Without a Daily folder answers 0 and creates nothing.
// Folder links are followed only when they resolve inside `root`, and each folder is walked once.
Result<std::size_t> recover_stale_temps(const stdfs::path& root);

// The recovery folder of a Workspace root: root/.kivo-daily/recovery.
stdfs::path recovery_folder(const stdfs::path& root);
// True when `target` lies inside `root` comparing the paths component by component as given
// (no links resolved); a ".." component anywhere in `target` is never inside.
bool path_is_within(const stdfs::path& root, const stdfs::path& target);

}  // namespace kivo
