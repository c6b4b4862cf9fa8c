#pragma once
// A FileSystem for tests that passes every call to another one (POSIX by default) and makes
// chosen calls misbehave: fail with an errno, accept fewer bytes than offered (or none), or read
// back other bytes than the file holds. It also records every call, so a test can check what the
// engine did (for example that the folder was synchronised after a rename).
//
//   auto faults = std::make_shared<FaultFileSystem>();
//   auto installed = faults->install();                 // file_system() is now `faults`
//   faults->fail(FsOp::Rename, EACCES);                 // the next rename fails
//   faults->fail(FsOp::Sync, EIO).nth(2);               // the second sync from now fails
//   faults->fail(FsOp::CopyFile, ENOSPC).on(path);      // the next copy from or to `path` fails
//   faults->short_writes(3).always();                   // every write accepts at most 3 bytes
//   faults->zero_write();                               // the next write accepts no bytes
//   faults->read_returns("other bytes").on(target);     // the next read of `target` gives these
//   ... run the code ...
//   EXPECT_EQ(faults->count(FsOp::SyncDirectory), 1);
//
// Rules fire once by default, on the first matching call after they were added; `nth(n)` makes a
// rule fire on its n-th matching call instead, `times(k)` k times in a row from there, `always()`
// on every matching call. Every rule counts every call it matches; when several rules want the same
// call, the first added fires and the others fire on their next matching call.
// Calls on handles (write, sync, close) match `on(path)` by the path the handle was created for.
// Thread-safe.
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_system.hpp"

namespace kivo {

enum class FsOp {
  CreateExclusive,
  Write,
  Sync,
  Close,
  SyncDirectory,
  ReadFile,
  Stat,
  Lstat,
  ListDirectory,
  Canonicalize,
  Rename,
  CopyFile,
  RemoveFile,
  CreateDirectories,
  CreateDirectory,
  OpenFolder,
};

std::string_view fs_op_name(FsOp op);

// One rule; configure it with the chained setters right after adding it.
class FaultRule {
 public:
  // Fire on the n-th matching call counted from when the rule was added (1 = the next one).
  FaultRule& nth(std::size_t n);
  // Fire `k` times (on consecutive matching calls from the first one that fires).
  FaultRule& times(std::size_t k);
  // Fire on every matching call.
  FaultRule& always();
  // Only calls about `path` match (either side of a rename or copy; for write, sync and close the
  // path the handle was created for). Compared as given, after lexical normalisation.
  FaultRule& on(const stdfs::path& path);
  // Only calls whose path (either side) has a file name containing `text` match.
  FaultRule& on_name_containing(std::string text);
  // How many times the rule has fired so far.
  std::size_t fired() const;

 private:
  friend class FaultFileSystem;
  enum class Action { Fail, ShortWrite, ReadReplace };
  FsOp op_ = FsOp::Rename;
  Action action_ = Action::Fail;
  int error_number_ = 0;
  std::size_t max_bytes_ = 0;
  std::string replacement_;
  std::size_t first_ = 1;     // fires from this matching call on
  std::size_t remaining_ = 1; // how many more times it may fire (SIZE_MAX = always)
  std::size_t seen_ = 0;      // matching calls so far
  std::size_t fired_ = 0;
  std::optional<stdfs::path> path_;
  std::optional<std::string> name_part_;
  mutable std::mutex* mutex_ = nullptr;
};

struct FsCall {
  FsOp op;
  stdfs::path path;        // the path concerned (the source of a rename or copy)
  stdfs::path other_path;  // the destination of a rename or copy, else empty
  bool faulted = false;    // whether a rule fired on this call
};

class FaultFileSystem final : public FileSystem, public std::enable_shared_from_this<FaultFileSystem> {
 public:
  explicit FaultFileSystem(std::shared_ptr<FileSystem> inner = posix_file_system());

  // Makes this the current file system until the returned guard ends.
  [[nodiscard]] ScopedFileSystem install();

  // The matching call fails with `error_number` (as error_from_errno reports it), without being
  // passed on: nothing happens on disk.
  FaultRule& fail(FsOp op, int error_number);
  // A write accepts at most `max_bytes` bytes (0: none, which the writer must treat as an error).
  FaultRule& short_writes(std::size_t max_bytes);
  FaultRule& zero_write() { return short_writes(0); }
  // A read_file answers `bytes` instead of the file's content (the file itself is not changed).
  FaultRule& read_returns(std::string bytes);

  // Removes every rule (the call log stays).
  void clear_rules();
  // Every call so far, in order.
  std::vector<FsCall> calls() const;
  // How many calls of `op` were made (faulted ones included).
  std::size_t count(FsOp op) const;
  // Forgets the recorded calls.
  void clear_calls();

  Result<FileHandle> create_exclusive(const stdfs::path& path, std::uint32_t mode) override;
  Result<std::size_t> write(FileHandle file, const char* data, std::size_t size) override;
  Status sync(FileHandle file) override;
  Status close(FileHandle file) override;
  Status sync_directory(const stdfs::path& folder) override;
  Result<std::string> read_file(const stdfs::path& path) override;
  Result<FileStat> stat(const stdfs::path& path) override;
  Result<FileStat> lstat(const stdfs::path& path) override;
  Result<std::vector<DirEntry>> list_directory(const stdfs::path& folder) override;
  // Counts as one ListDirectory call on `folder` plus one Stat call on `folder / name` for every
  // wanted entry, and the rules of both apply.
  Result<std::vector<DirEntryMetadata>> list_directory_metadata(
      const stdfs::path& folder, const std::function<bool(const DirEntry&)>& wanted) override;
  Result<stdfs::path> canonicalize(const stdfs::path& path) override;
  Status rename(const stdfs::path& from, const stdfs::path& to) override;
  // Counts and faults as a Rename call.
  Status rename_no_replace(const stdfs::path& from, const stdfs::path& to) override;
  Status copy_file(const stdfs::path& from, const stdfs::path& to) override;
  Status remove_file(const stdfs::path& path) override;
  Status create_directories(const stdfs::path& path) override;
  Status create_directory(const stdfs::path& path) override;

  // Calls on names in a held folder count and fault as the path call of the same name on
  // folder.path() / name (sync_folder as SyncDirectory, the renames as Rename, link_or_copy_file_in
  // as CopyFile) and pass on to the
  // inner file system's held-folder call. open_folder is an OpenFolder call.
  Result<Folder> open_folder(const stdfs::path& folder) override;
  Result<FileHandle> create_exclusive_in(const Folder& folder, std::string_view name, std::uint32_t mode) override;
  Status sync_folder(const Folder& folder) override;
  Result<std::string> read_file_in(const Folder& folder, std::string_view name) override;
  Status copy_file_in(const Folder& from_folder, std::string_view from, const Folder& to_folder,
                      std::string_view to) override;
  Status link_or_copy_file_in(const Folder& from_folder, std::string_view from, const Folder& to_folder,
                              std::string_view to) override;
  Status rename_in(const Folder& from_folder, std::string_view from, const Folder& to_folder,
                   std::string_view to) override;
  Status rename_no_replace_in(const Folder& from_folder, std::string_view from, const Folder& to_folder,
                              std::string_view to) override;
  Status remove_file_in(const Folder& folder, std::string_view name) override;

 private:
  FaultRule& add(FsOp op);
  // Records the call and answers the rule that fires on it, if any (a copy, taken under the lock).
  std::optional<FaultRule> match(FsOp op, const stdfs::path& path, const stdfs::path& other = {});
  stdfs::path handle_path(FileHandle file) const;

  std::shared_ptr<FileSystem> inner_;
  mutable std::mutex mutex_;
  std::list<FaultRule> rules_;
  std::vector<FsCall> calls_;
  std::unordered_map<FileHandle, stdfs::path> handles_;
};

}  // namespace kivo
