/*
 * Wraps another file system so that chosen operations fail, write short or return replaced bytes,
 * and records the calls made. Rules are added through fail(), short_writes() or read_returns() and
 * then narrowed by the chained FaultRule setters. A file operation passes its kind and path to
 * match(), which logs the call and picks at most one rule; without a rule the call goes on to the
 * inner file system. Rules, call log and handle table share one mutex, which the rules reach
 * through a pointer. Operations on an open handle carry no path, so the table filled on creation
 * supplies it until close.
 */
#include "testing/fault_file_system.hpp"

#include <algorithm>
#include <limits>

namespace kivo {
namespace {

// Sentinel for remaining_: match() never counts it down, so such a rule does not run out.
constexpr std::size_t kAlways = std::numeric_limits<std::size_t>::max();

// Purely lexical: the disk is not consulted, links are not resolved and a relative path stays
// relative. For example "a/./b/../c/" becomes "a/c/" and then "a/c". The root "/" has no relative
// part, so it is kept as it is.
stdfs::path normal(const stdfs::path& path) {
  stdfs::path out = path.lexically_normal();
  // "a/b/" and "a/b" name the same thing.
  if (!out.empty() && !out.has_filename() && out.has_relative_path()) out = out.parent_path();
  return out;
}

}  // namespace

std::string_view fs_op_name(FsOp op) {
  switch (op) {
    case FsOp::CreateExclusive: return "create_exclusive";
    case FsOp::Write: return "write";
    case FsOp::Sync: return "sync";
    case FsOp::Close: return "close";
    case FsOp::SyncDirectory: return "sync_directory";
    case FsOp::ReadFile: return "read_file";
    case FsOp::Stat: return "stat";
    case FsOp::Lstat: return "lstat";
    case FsOp::ListDirectory: return "list_directory";
    case FsOp::Canonicalize: return "canonicalize";
    case FsOp::Rename: return "rename";
    case FsOp::CopyFile: return "copy_file";
    case FsOp::RemoveFile: return "remove_file";
    case FsOp::CreateDirectories: return "create_directories";
    case FsOp::CreateDirectory: return "create_directory";
    case FsOp::OpenFolder: return "open_folder";
  }
  // Reached only by a value outside the cases above. With no default label, a compiler can still
  // warn when a new enumerator lacks a name.
  return "unknown";
}

// ---- FaultRule ------------------------------------------------------------------------------------

FaultRule& FaultRule::nth(std::size_t n) {
  // The mutex belongs to the file system that created the rule, so a rule may be used only while
  // that file system exists.
  std::lock_guard lock(*mutex_);
  // Counting starts at 1, and 0 is treated as 1. The count covers only calls that pass this rule's
  // own filters, not all calls of the operation.
  first_ = std::max<std::size_t>(n, 1);
  return *this;
}

// Limits how often the rule fires once its turn has come: nth(3).times(2) fires on matching calls
// 3 and 4 when no earlier rule takes them. With 0 the rule is off.
FaultRule& FaultRule::times(std::size_t k) {
  std::lock_guard lock(*mutex_);
  remaining_ = k;
  return *this;
}

FaultRule& FaultRule::always() {
  std::lock_guard lock(*mutex_);
  remaining_ = kAlways;
  return *this;
}

// Compared with the whole normalized path, so a rule on a folder does not cover the files inside
// it. For two-path operations either path may match.
FaultRule& FaultRule::on(const stdfs::path& path) {
  std::lock_guard lock(*mutex_);
  path_ = normal(path);
  return *this;
}

// Looks only at the last path component: "tmp" matches "/data/x.tmp" but not "/tmp/x". Combined
// with on(), both conditions must hold.
FaultRule& FaultRule::on_name_containing(std::string text) {
  std::lock_guard lock(*mutex_);
  name_part_ = std::move(text);
  return *this;
}

std::size_t FaultRule::fired() const {
  std::lock_guard lock(*mutex_);
  return fired_;
}

// ---- FaultFileSystem ------------------------------------------------------------------------------

FaultFileSystem::FaultFileSystem(std::shared_ptr<FileSystem> inner) : inner_(std::move(inner)) {}

// The object must already be owned by a shared_ptr; otherwise shared_from_this() throws
// std::bad_weak_ptr.
ScopedFileSystem FaultFileSystem::install() { return ScopedFileSystem(shared_from_this()); }

FaultRule& FaultFileSystem::add(FsOp op) {
  std::lock_guard lock(mutex_);
  FaultRule& rule = rules_.emplace_back();
  rule.op_ = op;
  rule.mutex_ = &mutex_;
  // Callers keep configuring the rule through this reference, so rules_ must be a container that
  // does not move its elements when it grows.
  return rule;
}

FaultRule& FaultFileSystem::fail(FsOp op, int error_number) {
  FaultRule& rule = add(op);
  rule.action_ = FaultRule::Action::Fail;
  rule.error_number_ = error_number;
  return rule;
}

FaultRule& FaultFileSystem::short_writes(std::size_t max_bytes) {
  FaultRule& rule = add(FsOp::Write);
  rule.action_ = FaultRule::Action::ShortWrite;
  rule.max_bytes_ = max_bytes;
  return rule;
}

FaultRule& FaultFileSystem::read_returns(std::string bytes) {
  FaultRule& rule = add(FsOp::ReadFile);
  rule.action_ = FaultRule::Action::ReadReplace;
  rule.replacement_ = std::move(bytes);
  return rule;
}

// Destroys the rules, so references returned earlier by fail(), short_writes() or read_returns()
// must not be used afterwards, not even for fired().
void FaultFileSystem::clear_rules() {
  std::lock_guard lock(mutex_);
  rules_.clear();
}

std::vector<FsCall> FaultFileSystem::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::size_t FaultFileSystem::count(FsOp op) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(calls_.begin(), calls_.end(), [op](const FsCall& call) { return call.op == op; }));
}

void FaultFileSystem::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

// An unknown or already closed handle gives an empty path. The call is still logged, and rules
// without a path or name filter can still fire on it.
stdfs::path FaultFileSystem::handle_path(FileHandle file) const {
  std::lock_guard lock(mutex_);
  auto it = handles_.find(file);
  return it == handles_.end() ? stdfs::path() : it->second;
}

// Picks the first rule in order of addition that fits and is due, spends one of its firings and
// logs the call. `other` is the second path of a rename or copy and is empty for the rest.
std::optional<FaultRule> FaultFileSystem::match(FsOp op, const stdfs::path& path, const stdfs::path& other) {
  std::lock_guard lock(mutex_);
  const stdfs::path a = normal(path), b = other.empty() ? stdfs::path() : normal(other);
  auto name_has = [&](const std::string& part) {
    return a.filename().native().find(part) != std::string::npos ||
           (!b.empty() && b.filename().native().find(part) != std::string::npos);
  };
  std::optional<FaultRule> chosen;
  for (auto& rule : rules_) {
    // A rule that has used up its firings also stops counting calls.
    if (rule.op_ != op || rule.remaining_ == 0) continue;
    // The b.empty() test keeps a rule set on an empty path from matching each call that has no
    // second path.
    if (rule.path_ && *rule.path_ != a && (b.empty() || *rule.path_ != b)) continue;
    if (rule.name_part_ && !name_has(*rule.name_part_)) continue;
    // Every rule counts the call, so nth() means the n-th such call even when an earlier rule
    // fires on some of them; a rule whose turn comes on a call taken by another fires on the next.
    ++rule.seen_;
    // With rules A and B both at nth(1).times(1), call 1 fires A while B only counts it. On call 2
    // A is spent and B, having seen 2 calls, fires.
    if (chosen || rule.seen_ < rule.first_) continue;
    if (rule.remaining_ != kAlways) --rule.remaining_;
    ++rule.fired_;
    // A copy, so the caller can read the action after the lock is released, even if the rules are
    // cleared meanwhile. Its mutex pointer is null, so the setters and fired() must not be called
    // on it.
    chosen = rule;
    chosen->mutex_ = nullptr;
  }
  // Logged with the paths as given, not normalized, and before the inner call runs. The flag
  // therefore tells whether a rule fired, not whether the operation succeeded.
  calls_.push_back(FsCall{op, path, other, chosen.has_value()});
  return chosen;
}

Result<FileHandle> FaultFileSystem::create_exclusive(const stdfs::path& path, std::uint32_t mode) {
  if (auto rule = match(FsOp::CreateExclusive, path)) return std::unexpected(error_from_errno(rule->error_number_));
  auto handle = inner_->create_exclusive(path, mode);
  if (handle) {
    std::lock_guard lock(mutex_);
    // Recorded only after success, so that later write, sync and close calls on this handle can be
    // matched by path. Assignment replaces a stale entry if the handle value comes round again.
    handles_[*handle] = path;
  }
  return handle;
}

Result<std::size_t> FaultFileSystem::write(FileHandle file, const char* data, std::size_t size) {
  if (auto rule = match(FsOp::Write, handle_path(file))) {
    if (rule->action_ == FaultRule::Action::ShortWrite) {
      // Reports zero bytes written without reaching the inner file system.
      if (rule->max_bytes_ == 0) return std::size_t{0};
      // With a limit of 4 and 10 bytes to write, the inner file system gets 4. A caller that loops
      // over the rest makes new calls, each matched and counted separately.
      return inner_->write(file, data, std::min(size, rule->max_bytes_));
    }
    return std::unexpected(error_from_errno(rule->error_number_));
  }
  return inner_->write(file, data, size);
}

Status FaultFileSystem::sync(FileHandle file) {
  if (auto rule = match(FsOp::Sync, handle_path(file))) return std::unexpected(error_from_errno(rule->error_number_));
  return inner_->sync(file);
}

Status FaultFileSystem::close(FileHandle file) {
  // Matched first, because the path is gone once the handle is erased below.
  auto rule = match(FsOp::Close, handle_path(file));
  {
    std::lock_guard lock(mutex_);
    // Erased before the real close: afterwards another thread could be given the same handle
    // value, and a late erase would drop its new entry.
    handles_.erase(file);
  }
  // Like a real failing close, the descriptor is released anyway.
  auto closed = inner_->close(file);
  // The injected error takes precedence over the result of the real close.
  if (rule) return std::unexpected(error_from_errno(rule->error_number_));
  return closed;
}

Status FaultFileSystem::sync_directory(const stdfs::path& folder) {
  if (auto rule = match(FsOp::SyncDirectory, folder)) return std::unexpected(error_from_errno(rule->error_number_));
  return inner_->sync_directory(folder);
}

Result<std::string> FaultFileSystem::read_file(const stdfs::path& path) {
  if (auto rule = match(FsOp::ReadFile, path)) {
    if (rule->action_ == FaultRule::Action::ReadReplace) return rule->replacement_;
    return std::unexpected(error_from_errno(rule->error_number_));
  }
  return inner_->read_file(path);
}

Result<FileStat> FaultFileSystem::stat(const stdfs::path& path) {
  if (auto rule = match(FsOp::Stat, path)) return std::unexpected(error_from_errno(rule->error_number_));
  return inner_->stat(path);
}

Result<FileStat> FaultFileSystem::lstat(const stdfs::path& path) {
  if (auto rule = match(FsOp::Lstat, path)) return std::unexpected(error_from_errno(rule->error_number_));
  return inner_->lstat(path);
}

Result<std::vector<DirEntry>> FaultFileSystem::list_directory(const stdfs::path& folder) {
  if (auto rule = match(FsOp::ListDirectory, folder)) return std::unexpected(error_from_errno(rule->error_number_));
  return inner_->list_directory(folder);
}

// Built from this class's own list_directory() and stat(), so rules for those two operations apply
// here too. Listing three entries of which two are wanted logs one ListDirectory and two Stat
// calls.
Result<std::vector<DirEntryMetadata>> FaultFileSystem::list_directory_metadata(
    const stdfs::path& folder, const std::function<bool(const DirEntry&)>& wanted) {
  auto listed = list_directory(folder);
  if (!listed) return std::unexpected(listed.error());
  std::vector<DirEntryMetadata> entries;
  entries.reserve(listed->size());
  for (DirEntry& entry : *listed) {
    DirEntryMetadata item{std::move(entry), std::nullopt};
    // A failed stat stays in this entry's metadata and the listing goes on; an empty metadata
    // means the entry was not wanted. The filter gets item.entry because `entry` has been moved
    // from.
    if (wanted(item.entry)) item.metadata = stat(folder / item.entry.name);
    entries.push_back(std::move(item));
  }
  return entries;
}

Result<stdfs::path> FaultFileSystem::canonicalize(const stdfs::path& path) {
  if (auto rule = match(FsOp::Canonicalize, path)) return std::unexpected(error_from_errno(rule->error_number_));
  return inner_->canonicalize(path);
}

Status FaultFileSystem::rename(const stdfs::path& from, const stdfs::path& to) {
  if (auto rule = match(FsOp::Rename, from, to)) return std::unexpected(error_from_errno(rule->error_number_));
  return inner_->rename(from, to);
}

// Shares FsOp::Rename with rename(), so rules and count() do not tell the two apart.
Status FaultFileSystem::rename_no_replace(const stdfs::path& from, const stdfs::path& to) {
  if (auto rule = match(FsOp::Rename, from, to)) return std::unexpected(error_from_errno(rule->error_number_));
  return inner_->rename_no_replace(from, to);
}

Status FaultFileSystem::copy_file(const stdfs::path& from, const stdfs::path& to) {
  if (auto rule = match(FsOp::CopyFile, from, to)) return std::unexpected(error_from_errno(rule->error_number_));
  return inner_->copy_file(from, to);
}

Status FaultFileSystem::remove_file(const stdfs::path& path) {
  if (auto rule = match(FsOp::RemoveFile, path)) return std::unexpected(error_from_errno(rule->error_number_));
  return inner_->remove_file(path);
}

Status FaultFileSystem::create_directories(const stdfs::path& path) {
  if (auto rule = match(FsOp::CreateDirectories, path)) return std::unexpected(error_from_errno(rule->error_number_));
  return inner_->create_directories(path);
}

Status FaultFileSystem::create_directory(const stdfs::path& path) {
  if (auto rule = match(FsOp::CreateDirectory, path)) return std::unexpected(error_from_errno(rule->error_number_));
  return inner_->create_directory(path);
}

Result<Folder> FaultFileSystem::open_folder(const stdfs::path& folder) {
  if (auto rule = match(FsOp::OpenFolder, folder)) return std::unexpected(error_from_errno(rule->error_number_));
  return inner_->open_folder(folder);
}

Result<FileHandle> FaultFileSystem::create_exclusive_in(const Folder& folder, std::string_view name,
                                                        std::uint32_t mode) {
  // The full path is rebuilt from folder and name, so a rule set with on() works alike for
  // path-based and folder-based calls. The same path is stored for the handle.
  const stdfs::path path = folder.path() / name;
  if (auto rule = match(FsOp::CreateExclusive, path)) return std::unexpected(error_from_errno(rule->error_number_));
  auto handle = inner_->create_exclusive_in(folder, name, mode);
  if (handle) {
    std::lock_guard lock(mutex_);
    handles_[*handle] = path;
  }
  return handle;
}

Status FaultFileSystem::sync_folder(const Folder& folder) {
  if (auto rule = match(FsOp::SyncDirectory, folder.path())) return std::unexpected(error_from_errno(rule->error_number_));
  return inner_->sync_folder(folder);
}

Result<std::string> FaultFileSystem::read_file_in(const Folder& folder, std::string_view name) {
  if (auto rule = match(FsOp::ReadFile, folder.path() / name)) {
    if (rule->action_ == FaultRule::Action::ReadReplace) return rule->replacement_;
    return std::unexpected(error_from_errno(rule->error_number_));
  }
  return inner_->read_file_in(folder, name);
}

Status FaultFileSystem::copy_file_in(const Folder& from_folder, std::string_view from, const Folder& to_folder,
                                     std::string_view to) {
  if (auto rule = match(FsOp::CopyFile, from_folder.path() / from, to_folder.path() / to)) {
    return std::unexpected(error_from_errno(rule->error_number_));
  }
  return inner_->copy_file_in(from_folder, from, to_folder, to);
}

// Matched as FsOp::CopyFile, whether the inner file system ends up linking or copying.
Status FaultFileSystem::link_or_copy_file_in(const Folder& from_folder, std::string_view from,
                                             const Folder& to_folder, std::string_view to) {
  if (auto rule = match(FsOp::CopyFile, from_folder.path() / from, to_folder.path() / to)) {
    return std::unexpected(error_from_errno(rule->error_number_));
  }
  return inner_->link_or_copy_file_in(from_folder, from, to_folder, to);
}

// Both full paths go to match(), so a rule on either the source or the target fires, and the
// rename is then not attempted.
Status FaultFileSystem::rename_in(const Folder& from_folder, std::string_view from, const Folder& to_folder,
                                  std::string_view to) {
  if (auto rule = match(FsOp::Rename, from_folder.path() / from, to_folder.path() / to)) {
    return std::unexpected(error_from_errno(rule->error_number_));
  }
  return inner_->rename_in(from_folder, from, to_folder, to);
}

Status FaultFileSystem::rename_no_replace_in(const Folder& from_folder, std::string_view from,
                                             const Folder& to_folder, std::string_view to) {
  if (auto rule = match(FsOp::Rename, from_folder.path() / from, to_folder.path() / to)) {
    return std::unexpected(error_from_errno(rule->error_number_));
  }
  return inner_->rename_no_replace_in(from_folder, from, to_folder, to);
}

Status FaultFileSystem::remove_file_in(const Folder& folder, std::string_view name) {
  if (auto rule = match(FsOp::RemoveFile, folder.path() / name)) return std::unexpected(error_from_errno(rule->error_number_));
  return inner_->remove_file_in(folder, name);
}

}  // namespace kivo
