#pragma once
// The file-system seam. Every file-system call of the storage engine goes through `file_system()`,
// which is the POSIX implementation in the product and may be swapped for a fault-injecting wrapper
// in tests (see src/testing/fault_file_system.hpp). Nothing else in src/workspace calls POSIX for files.
//
// Thread safety: the POSIX implementation keeps no state and may be used from any thread. Swapping
// the current implementation is for tests only and must not race with calls.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace kivo {

namespace stdfs = std::filesystem;

enum class FileType { Missing, Regular, Directory, Symlink, Other };

struct FileStat {
  FileType type = FileType::Missing;
  std::uint64_t size = 0;
  std::int64_t mtime_sec = 0;   // modification time, seconds since the epoch (may be negative)
  std::int64_t mtime_nsec = 0;  // 0..999'999'999
  std::uint32_t mode = 0;       // permission bits
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

struct DirEntry {
  std::string name;  // the raw file name bytes, never "." or ".."
  FileType type = FileType::Other;  // as the listing reports it, links not followed (Other when unknown)
};

// One entry of `list_directory_metadata`: the entry, and the metadata (links followed) read for it
// when the caller asked for it.
struct DirEntryMetadata {
  DirEntry entry;
  std::optional<Result<FileStat>> metadata;  // empty when not asked for
};

// The largest file the product reads or writes whole. Documents may be larger than what the
// interface imports (5 MB) or restores (10 MB), but never unbounded: a device or a runaway file must
// not exhaust memory.
inline constexpr std::uint64_t kMaxFileBytes = 64ull * 1024 * 1024;
inline constexpr std::string_view kFileTooLargeMessage =
    "The file is too large: Kivo Daily reads and writes files of up to 64 MiB.";
// Reading or copying anything but a regular file (a FIFO, a device, a socket) fails with this text
// followed by the path.
inline constexpr std::string_view kNotRegularFilePrefix = "Not a regular file: ";

// An open file handle for writing. Closing is explicit so that a failed close is reported.
using FileHandle = int;

// A folder held open for a series of calls on names in it (see FileSystem::open_folder), so that
// its path is resolved once rather than once per call. Closed when it goes. `path()` is the folder
// as it was opened; calls on a name in it report that name as path() / name. A file system that
// holds no descriptor (-1) works on those paths instead.
class Folder {
 public:
  Folder() = default;
  Folder(int descriptor, stdfs::path path) : descriptor_(descriptor), path_(std::move(path)) {}
  ~Folder();
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  int descriptor() const { return descriptor_; }
  const stdfs::path& path() const { return path_; }

 private:
  int descriptor_ = -1;
  stdfs::path path_;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Creates a new file exclusively (fails with "File exists" when the name is taken, also by a
  // link, which is never followed), write-only, with permissions `mode` less the creation mask.
  virtual Result<FileHandle> create_exclusive(const stdfs::path& path, std::uint32_t mode) = 0;
  // Writes some of the bytes; answers how many were accepted (may be fewer, or 0).
  virtual Result<std::size_t> write(FileHandle file, const char* data, std::size_t size) = 0;
  // Flushes the file's data and metadata to stable storage.
  virtual Status sync(FileHandle file) = 0;
  virtual Status close(FileHandle file) = 0;
  // Flushes a folder's entries (names created or renamed in it) to stable storage.
  virtual Status sync_directory(const stdfs::path& folder) = 0;

  // The whole content of a regular file (links followed). Never blocks on opening: anything that is
  // not a regular file fails with kNotRegularFilePrefix + path, a folder with "Is a directory", a
  // file over kMaxFileBytes with kFileTooLargeMessage.
  virtual Result<std::string> read_file(const stdfs::path& path) = 0;
  // Follows symbolic links.
  virtual Result<FileStat> stat(const stdfs::path& path) = 0;
  // Does not follow a final symbolic link.
  virtual Result<FileStat> lstat(const stdfs::path& path) = 0;
  virtual Result<std::vector<DirEntry>> list_directory(const stdfs::path& folder) = 0;
  // Lists a folder like `list_directory` and reads, for every entry that `wanted` accepts, its
  // metadata with links followed, as `stat(folder / name)` would, but relative to the open folder
  // so that the path is not resolved again. A failed read is kept in that entry's `metadata`; only a
  // failure to list the folder fails the call.
  virtual Result<std::vector<DirEntryMetadata>> list_directory_metadata(
      const stdfs::path& folder, const std::function<bool(const DirEntry&)>& wanted) = 0;
  // Absolute path with every symbolic link resolved; fails when the path does not exist.
  virtual Result<stdfs::path> canonicalize(const stdfs::path& path) = 0;

  // Atomic rename within one file system; replaces an existing file at `to`.
  virtual Status rename(const stdfs::path& from, const stdfs::path& to) = 0;
  // Atomic rename that never replaces: fails with "File exists" when anything (a link too) is at
  // `to`, decided by the kernel in the same step as the rename, so nothing can slip in between.
  virtual Status rename_no_replace(const stdfs::path& from, const stdfs::path& to) = 0;
  // Copies content and permission bits of the regular file `from` (same rules as read_file) into a
  // new file `to`, created exclusively without following a link at that name ("File exists" when
  // the name is taken).
  virtual Status copy_file(const stdfs::path& from, const stdfs::path& to) = 0;
  // Removes a file (not a folder).
  virtual Status remove_file(const stdfs::path& path) = 0;
  // Creates a folder and its missing ancestors; an existing folder is success.
  virtual Status create_directories(const stdfs::path& path) = 0;
  // Creates one folder; fails when it exists.
  virtual Status create_directory(const stdfs::path& path) = 0;

  // ---- Calls on names in a held folder ----
  // Each does what the call of the same name does with folder.path() / name, where `name` is one
  // plain file name (no separator, not "." or ".."); the POSIX implementation resolves the folder
  // once, when it is opened, and acts on the name relative to it. A link at the name is followed
  // only where the path call follows it, and then resolved as that call resolves it.
  // The implementations here call the path calls (after a stat for open_folder), so a file system
  // that keeps no descriptors needs none of them.

  // Opens an existing folder for the calls below and for sync_folder; fails with kind NotFound
  // when it (or a folder above it) is missing and NotADirectory when something else is there.
  virtual Result<Folder> open_folder(const stdfs::path& folder);
  virtual Result<FileHandle> create_exclusive_in(const Folder& folder, std::string_view name, std::uint32_t mode);
  // Like sync_directory(folder.path()).
  virtual Status sync_folder(const Folder& folder);
  virtual Result<std::string> read_file_in(const Folder& folder, std::string_view name);
  virtual Status copy_file_in(const Folder& from_folder, std::string_view from, const Folder& to_folder,
                              std::string_view to);
  // Gives the regular file `from` the second name `to` (a hard link: the same file, whatever later
  // becomes of the name `from`), created exclusively like copy_file's copy ("File exists" when the
  // name is taken); where the file system cannot link it (no hard links, not permitted, another
  // device) it is copied as copy_file copies. The same rules as copy_file for what `from` may be.
  // The implementation here copies.
  virtual Status link_or_copy_file_in(const Folder& from_folder, std::string_view from, const Folder& to_folder,
                                      std::string_view to);
  virtual Status rename_in(const Folder& from_folder, std::string_view from, const Folder& to_folder,
                           std::string_view to);
  virtual Status rename_no_replace_in(const Folder& from_folder, std::string_view from, const Folder& to_folder,
                                      std::string_view to);
  virtual Status remove_file_in(const Folder& folder, std::string_view name);
};

// Writes every byte of `bytes` to `file` through `fs`, calling `write` again after a short write
// and after an interruption. A write that accepts nothing fails with "failed to write whole
// buffer"; any other failure is the file system's.
Status write_all(FileSystem& fs, FileHandle file, std::string_view bytes);

// The POSIX implementation.
std::shared_ptr<FileSystem> posix_file_system();

// ---- Confinement to a Workspace root ----------------------------------------------------------
// While a root is confined, every path below it that reaches the POSIX implementation is resolved
// by the kernel beneath that root: openat2 with RESOLVE_BENEATH and RESOLVE_NO_MAGICLINKS (Linux
// 5.6+), or where openat2 is missing a walk of folder descriptors each opened with O_NOFOLLOW (which
// follows no link at all). No "..", no link and no folder swapped for a link by another process
// while the product works can lead a read, a write, a rename or a removal out of the root, because
// the check is the use: nothing can change between them. Such a path fails with
// kEscapesConfinedRootMessage. Calls that act on a name (create, rename, remove, make a folder,
// lstat) resolve the folder holding the name this way and never follow the name itself.
//
// `private_folder` (a name directly below the root, compared ignoring ASCII letter case; empty for
// none) is kept apart: a path inside it is resolved without following any link at all (so the
// folder, or one in it, replaced by a link is refused), and a path elsewhere that resolves into it
// (through a link) fails with `private_message`.
//
// Canonicalising resolves names only and is not confined; nor is the metadata (size and time) read
// for listed entries. The answer keeps the root confined until its last copy is dropped; several
// roots may be confined at once (the longest that holds a path applies). Thread-safe.
std::shared_ptr<const void> confine_to_root(const stdfs::path& root, std::string private_folder,
                                           std::string private_message);
inline constexpr std::string_view kEscapesConfinedRootMessage = "Path resolves outside the active Workspace.";

// Test seam: false makes the POSIX implementation resolve confined paths by the O_NOFOLLOW walk,
// as on a kernel without openat2.
void use_openat2_for_testing(bool enabled);

// The implementation the engine uses now (POSIX unless a test swapped it).
FileSystem& file_system();

// Test seam: makes `replacement` current for the guard's lifetime.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(std::shared_ptr<FileSystem> replacement);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  std::shared_ptr<FileSystem> previous_;
};

}  // namespace kivo
