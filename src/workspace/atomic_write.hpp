#pragma once
// The crash-safe write protocol, recovery copies and the names they use.
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/file_system.hpp"

namespace kivo {

// "{pid}-{timestamp}-{counter}"; two ids of one process always differ.
std::string unique_id();
// Decimal whole seconds since the Unix epoch; "0" before the epoch.
std::string timestamp();

// Writes `bytes` to `target` (inside `root`) through a synchronised temporary file, keeps the prior
// version in recovery until the new content is read back identical, and synchronises the folder.
Status atomic_write_bytes(const stdfs::path& root, const stdfs::path& target, std::string_view bytes);
// Moves `path` into the recovery folder as "{name}.{reason}.{id}.bak"; answers the new path.
Result<stdfs::path> move_to_recovery(const stdfs::path& root, const stdfs::path& path,
                                     std::string_view reason);
// Moves leftover temporary files below root/Daily into recovery; answers how many.
Result<std::size_t> recover_stale_temps(const stdfs::path& root);

}  // namespace kivo
