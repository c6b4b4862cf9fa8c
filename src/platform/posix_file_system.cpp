// The POSIX implementation of the file-system seam and the switch that tests use to swap it.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.hpp"
#include "platform/paths.hpp"

namespace kivo {
namespace {

std::unexpected<Error> os_error(int error_number = errno) {
  return std::unexpected(error_from_errno(error_number));
}

// The system reads a path only up to its first NUL byte, so such a path would name another file
// than the one its caller checked ("x\0.md" would be "x"). It names no file at all here.
bool has_nul(const stdfs::path& path) { return path.native().find('\0') != std::string::npos; }

std::unexpected<Error> nul_error() {
  return fail(ErrorKind::InvalidInput, "file name contained an unexpected NUL byte");
}

FileType type_from_mode(mode_t mode) {
  if (S_ISREG(mode)) return FileType::Regular;
  if (S_ISDIR(mode)) return FileType::Directory;
  if (S_ISLNK(mode)) return FileType::Symlink;
  return FileType::Other;
}

FileType type_from_dirent(unsigned char type) {
  switch (type) {
    case DT_REG: return FileType::Regular;
    case DT_DIR: return FileType::Directory;
    case DT_LNK: return FileType::Symlink;
    default: return FileType::Other;
  }
}

FileStat stat_from(const struct stat& st) {
  FileStat out;
  out.type = type_from_mode(st.st_mode);
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.mtime_sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  out.mtime_nsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  out.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  return out;
}

std::unexpected<Error> too_large_error() { return fail(ErrorKind::InvalidData, std::string(kFileTooLargeMessage)); }

// The open file's metadata when it is a regular file of at most kMaxFileBytes.
Result<struct stat> regular_file_info(int fd, const stdfs::path& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_error();
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(st.st_mode)) {
    return fail(ErrorKind::InvalidInput, std::string(kNotRegularFilePrefix) + lossy_utf8(path.native()));
  }
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) return too_large_error();
  return st;
}

Status write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error();
    }
    if (n == 0) return fail(ErrorKind::Other, "failed to write whole buffer");
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

// ---- Confinement -----------------------------------------------------------------------------

struct ConfinedRoot {
  ConfinedRoot(std::string root_text, std::string private_folder_name, std::string message)
      : root(std::move(root_text)), private_folder(std::move(private_folder_name)), private_message(std::move(message)) {
    // Opened once for the confinement's lifetime, so that a command does not open the root again
    // for every path it resolves. -1 when it cannot be opened (then each use opens it by name and
    // reports that failure).
    descriptor = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  ~ConfinedRoot() {
    if (descriptor >= 0) ::close(descriptor);
  }
  ConfinedRoot(const ConfinedRoot&) = delete;
  ConfinedRoot& operator=(const ConfinedRoot&) = delete;

  std::string root;  // canonical, without a trailing separator
  std::string private_folder;
  std::string private_message;
  int descriptor = -1;
};

struct Registry {
  std::mutex mutex;
  std::vector<std::shared_ptr<const ConfinedRoot>> roots;
};

Registry& registry() {
  static Registry state;
  return state;
}

std::atomic<bool> openat2_enabled{true};

// The confined root `path` lies in (the longest one), with the path below it; nothing when the
// path lies below no confined root.
struct Beneath {
  std::shared_ptr<const ConfinedRoot> held;  // kept alive while the path is resolved
  const ConfinedRoot& root;
  std::string relative;  // "." for the root itself
  bool in_private = false;
};

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Whether a path below the root (relative, "/" separated) lies in the root's private folder.
bool starts_in_private(const ConfinedRoot& root, std::string_view relative) {
  if (root.private_folder.empty()) return false;
  auto parts = path_names(relative);
  return !parts.empty() && equals_ignoring_ascii_case(parts.front(), root.private_folder);
}

std::optional<Beneath> beneath(const stdfs::path& path) {
  const std::string& text = path.native();
  Registry& state = registry();
  std::lock_guard lock(state.mutex);
  const std::shared_ptr<const ConfinedRoot>* best = nullptr;
  for (const auto& root : state.roots) {
    const std::string& r = root->root;
    const bool below = text.size() >= r.size() && text.compare(0, r.size(), r) == 0 &&
                       (text.size() == r.size() || text[r.size()] == '/' || r == "/");
    // The same root confined twice: the newer confinement's descriptor is the one to use.
    if (below && (best == nullptr || r.size() >= (*best)->root.size())) best = &root;
  }
  if (best == nullptr) return std::nullopt;
  Beneath out{*best, **best, text.substr((*best)->root.size()), false};
  while (!out.relative.empty() && out.relative.front() == '/') out.relative.erase(0, 1);
  if (out.relative.empty()) out.relative = ".";
  out.in_private = starts_in_private(out.root, out.relative);
  return out;
}

// An owned descriptor (closed when it goes), or AT_FDCWD for paths that are not confined.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

std::unexpected<Error> escaped_error() {
  return fail(ErrorKind::PermissionDenied, std::string(kEscapesConfinedRootMessage));
}

// Without openat2: the path is walked one folder at a time, each opened without following a link,
// so no link (inside or out) and no ".." is ever followed. Stricter than openat2, never looser.
int walk_beneath(int root_fd, std::string_view relative, int flags, mode_t mode) {
  auto parts = path_names(relative);
  for (auto part : parts) {
    if (part == "..") {
      errno = EXDEV;
      return -1;
    }
  }
  if (parts.empty()) return ::openat(root_fd, ".", flags | O_CLOEXEC, mode);
  Descriptor folder(::openat(root_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return -1;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    Descriptor next(::openat(folder.get(), std::string(parts[i]).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return -1;
    folder = std::move(next);
  }
  const int fd = ::openat(folder.get(), std::string(parts.back()).c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd >= 0 && (flags & O_PATH) != 0) {
    // O_PATH with O_NOFOLLOW opens a link itself; the walk follows none, so that is a refusal.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISLNK(st.st_mode)) {
      ::close(fd);
      errno = ELOOP;
      return -1;
    }
  }
  return fd;
}

// One resolution of `relative` beneath the open root: openat2, or the descriptor walk. `no_links`
// follows no link at all.
int resolve_once(int root_fd, const std::string& relative, int flags, mode_t mode, bool no_links) {
  if (openat2_enabled.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | (no_links ? RESOLVE_NO_SYMLINKS : 0);
    int fd = -1;
    // EAGAIN: a rename elsewhere raced the lookup; the kernel asks for a retry.
    for (int attempt = 0; attempt < 64; ++attempt) {
      fd = static_cast<int>(::syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof how));
      if (fd >= 0 || (errno != EINTR && errno != EAGAIN)) break;
    }
    if (fd >= 0 || errno != ENOSYS) return fd;
  }
  int fd;
  do {
    fd = walk_beneath(root_fd, relative, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Whether a path below the root is made of names only (no "." or ".." component), so that where
// it leads, when no link is followed, is what its text says. The root itself (".") is too.
bool names_only(std::string_view relative) {
  if (relative == ".") return true;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view name = relative.substr(start, end - start);
    if (name == "." || name == "..") return false;
    start = end + 1;
  }
  return true;
}

// Opens `relative` beneath the confined root with `flags`; the kernel refuses any step out of it.
Result<Descriptor> open_beneath(const Beneath& where, int flags, mode_t mode = 0) {
  Descriptor opened_root;
  int root_fd = where.root.descriptor;
  if (root_fd < 0) {
    opened_root = Descriptor(::open(where.root.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (opened_root.get() < 0) return os_error();
    root_fd = opened_root.get();
  }
  // Most paths hold no link at all: resolved following none, the path as written is where the
  // file is, so its text alone tells whether it lies in the private folder. Only a path that meets
  // a link (or fails otherwise) takes the full way below.
  if (!where.in_private && names_only(where.relative)) {
    const int plain = resolve_once(root_fd, where.relative, flags, mode, true);
    if (plain >= 0) return Descriptor(plain);
    // Missing before any link was met: following links would meet the same missing name.
    if (errno == ENOENT) return os_error();
  }
  int fd = resolve_once(root_fd, where.relative, flags, mode, where.in_private);
  if (fd < 0 && !where.in_private && (errno == EXDEV || errno == ELOOP || errno == ENOTDIR)) {
    // A link the kernel will not follow beneath the root (an absolute one, or any link for the
    // walk) may still lead to a place inside it. Its link-free spelling is found by name and opened
    // again following no link at all: if anything was swapped meanwhile, that open fails.
    const int first_error = errno;
    char* real = ::realpath((where.root.root + "/" + where.relative).c_str(), nullptr);
    const int resolve_error = errno;
    std::string canonical = real == nullptr ? std::string() : std::string(real);
    std::free(real);
    const std::string& root_text = where.root.root;
    const bool inside = !canonical.empty() &&
                        (canonical == root_text ||
                         (canonical.size() > root_text.size() && canonical.compare(0, root_text.size(), root_text) == 0 &&
                          (canonical[root_text.size()] == '/' || root_text == "/")));
    if (inside) {
      std::string relative = canonical.size() > root_text.size() ? canonical.substr(root_text.size()) : ".";
      while (relative.size() > 1 && relative.front() == '/') relative.erase(0, 1);
      fd = resolve_once(root_fd, relative, flags, mode, true);
      if (fd < 0 && errno == ELOOP) errno = EXDEV;
    } else {
      // Nothing there (a dangling link answers as a missing file), or a real place outside.
      errno = canonical.empty() ? (first_error == EXDEV ? resolve_error : first_error) : EXDEV;
    }
  }
  if (fd < 0) {
    if (errno == EXDEV) return escaped_error();
    if (errno == ELOOP && where.in_private) {
      return fail(ErrorKind::PermissionDenied, "The folder " + where.root.private_folder +
                                                   " (or a folder in it) is a symbolic link; it is not followed.");
    }
    return os_error();
  }
  Descriptor opened(fd);
  // A path outside the private folder must not lead into it, whatever links it went through.
  if (!where.in_private && !where.root.private_folder.empty()) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", opened.get());
    std::string real(PATH_MAX + 1, '\0');
    const ssize_t n = ::readlink(link, real.data(), real.size());
    if (n < 0) return os_error();
    real.resize(static_cast<std::size_t>(n));
    const std::string& root_text = where.root.root;
    if (real.size() > root_text.size() && real.compare(0, root_text.size(), root_text) == 0 &&
        real[root_text.size()] == '/' && starts_in_private(where.root, std::string_view(real).substr(root_text.size() + 1))) {
      return fail(ErrorKind::PermissionDenied, where.root.private_message);
    }
  }
  return opened;
}

// Opens `path` for reading, writing or metadata. Below a confined root, resolved beneath it.
Result<Descriptor> open_path(const stdfs::path& path, int flags, mode_t mode = 0) {
  if (has_nul(path)) return nul_error();
  if (auto where = beneath(path)) return open_beneath(*where, flags, mode);
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_error();
  return Descriptor(fd);
}

// The folder that holds `path`'s last component, for the *at calls that act on a name (create,
// rename, remove, make a folder) without following it. Unconfined: the current folder and the
// whole path.
struct AtName {
  Descriptor folder;  // empty for AT_FDCWD
  std::string name;
  int fd() const { return folder.get() < 0 ? AT_FDCWD : folder.get(); }
};

Result<AtName> open_parent(const stdfs::path& path) {
  if (has_nul(path)) return nul_error();
  auto where = beneath(path);
  if (!where) return AtName{Descriptor(), path.native()};
  auto parts = path_names(where->relative);
  if (parts.empty() || parts.back() == "..") return escaped_error();
  std::string parent_relative;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!parent_relative.empty()) parent_relative += '/';
    parent_relative += parts[i];
  }
  Beneath parent{where->held, where->root, parent_relative.empty() ? "." : parent_relative, false};
  parent.in_private = starts_in_private(parent.root, parent.relative);
  auto folder = open_beneath(parent, O_PATH | O_DIRECTORY);
  if (!folder) return std::unexpected(folder.error());
  return AtName{std::move(*folder), std::string(parts.back())};
}

int open_at_name(const AtName& at, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(at.fd(), at.name.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A name that a call on a held folder acts on directly: one component, not "." or "..", no NUL.
// Anything else goes the way of the path calls, whose checks apply.
bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Whether a call on `name` in `folder` can use the folder's descriptor.
bool held(const Folder& folder, std::string_view name) { return folder.descriptor() >= 0 && plain_name(name); }

// Opens the name in a held folder without following a link there: -1 with ELOOP when it is a link.
int open_in(const Folder& folder, std::string_view name, int flags, mode_t mode = 0) {
  const std::string text(name);
  int fd;
  do {
    fd = ::openat(folder.descriptor(), text.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The whole content of the open file (see FileSystem::read_file); `path` names it in messages.
Result<std::string> read_whole(int fd, const stdfs::path& path) {
  auto info = regular_file_info(fd, path);
  if (!info) return std::unexpected(info.error());
  std::string out;
  out.reserve(static_cast<std::size_t>(info->st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error();
    }
    if (n == 0) break;
    // The file may grow while it is read; the limit holds for what is read, not what was seen.
    if (out.size() + static_cast<std::size_t>(n) > kMaxFileBytes) return too_large_error();
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// Copies the open regular file `source` (named `from` in messages) into a new file `to_name` in the
// folder `to_folder`, created exclusively without following a link at that name.
Status copy_open_file(int source, const stdfs::path& from, int to_folder, const std::string& to_name) {
  auto info = regular_file_info(source, from);
  if (!info) return std::unexpected(info.error());
  const struct stat st = *info;
  int target;
  do {
    target = ::openat(to_folder, to_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
  } while (target < 0 && errno == EINTR);
  if (target < 0) return os_error();
  auto finish = [&](Status status) -> Status {
    int rc = ::close(target);
    int saved = errno;
    if (!status) return status;
    if (rc != 0) return os_error(saved);
    return {};
  };
  // The creation mask may have narrowed the permissions; give the copy the source's.
  if (::fchmod(target, st.st_mode & 07777) != 0) return finish(os_error());
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(source, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return finish(os_error());
    }
    if (n == 0) break;
    if (auto written = write_all(target, buffer, static_cast<std::size_t>(n)); !written) {
      return finish(written);
    }
  }
  return finish({});
}

Status rename_no_replace_at(int from_folder, const char* from, int to_folder, const char* to) {
  if (::renameat2(from_folder, from, to_folder, to, RENAME_NOREPLACE) == 0) return {};
  const int error_number = errno;
  if (error_number != EINVAL && error_number != ENOSYS) return os_error(error_number);
  // A file system without RENAME_NOREPLACE: a hard link is just as exclusive (it fails on any
  // existing name); the old name is removed once the new one is in place.
  if (::linkat(from_folder, from, to_folder, to, 0) != 0) return os_error();
  if (::unlinkat(from_folder, from, 0) != 0) return os_error();
  return {};
}

// ---- The POSIX file system ----------------------------------------------------------------------

class PosixFileSystem final : public FileSystem {
 public:
  Result<FileHandle> create_exclusive(const stdfs::path& path, std::uint32_t mode) override {
    auto at = open_parent(path);
    if (!at) return std::unexpected(at.error());
    const int fd = open_at_name(*at, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, static_cast<mode_t>(mode));
    if (fd < 0) return os_error();
    return fd;
  }

  Result<std::size_t> write(FileHandle file, const char* data, std::size_t size) override {
    ssize_t n = ::write(file, data, size);
    if (n < 0) return os_error();
    return static_cast<std::size_t>(n);
  }

  Status sync(FileHandle file) override {
    if (::fsync(file) != 0) return os_error();
    return {};
  }

  Status close(FileHandle file) override {
    // On Linux the descriptor is released even when close reports an error (EINTR included), so
    // it is never retried; the error is still reported because written data may be lost.
    if (::close(file) != 0) return os_error();
    return {};
  }

  Status sync_directory(const stdfs::path& folder) override {
    auto fd = open_path(folder, O_RDONLY | O_DIRECTORY);
    if (!fd) return std::unexpected(fd.error());
    if (::fsync(fd->get()) != 0) return os_error();
    return {};
  }

  Result<std::string> read_file(const stdfs::path& path) override {
    // Opening never waits: a FIFO or a device under a note's name would otherwise block the opener
    // until a writer appears (forever). O_NONBLOCK does not change reads of a regular file, and no
    // other kind of file is read.
    auto file = open_path(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!file) return std::unexpected(file.error());
    return read_whole(file->get(), path);
  }

  Result<FileStat> stat(const stdfs::path& path) override {
    if (has_nul(path)) return nul_error();
    if (!beneath(path)) {
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0) return os_error();
      return stat_from(st);
    }
    auto fd = open_path(path, O_PATH);
    if (!fd) return std::unexpected(fd.error());
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return os_error();
    return stat_from(st);
  }

  Result<FileStat> lstat(const stdfs::path& path) override {
    if (has_nul(path)) return nul_error();
    auto where = beneath(path);
    struct stat st {};
    if (!where || path_names(where->relative).empty()) {
      if (::lstat(path.c_str(), &st) != 0) return os_error();
      return stat_from(st);
    }
    auto at = open_parent(path);
    if (!at) return std::unexpected(at.error());
    if (::fstatat(at->fd(), at->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return os_error();
    return stat_from(st);
  }

  Result<std::vector<DirEntry>> list_directory(const stdfs::path& folder) override {
    auto listed = list_directory_metadata(folder, [](const DirEntry&) { return false; });
    if (!listed) return std::unexpected(listed.error());
    std::vector<DirEntry> entries;
    entries.reserve(listed->size());
    for (auto& item : *listed) entries.push_back(std::move(item.entry));
    return entries;
  }

  Result<std::vector<DirEntryMetadata>> list_directory_metadata(
      const stdfs::path& folder, const std::function<bool(const DirEntry&)>& wanted) override {
    auto opened = open_path(folder, O_RDONLY | O_DIRECTORY);
    if (!opened) return std::unexpected(opened.error());
    DIR* dir = ::fdopendir(opened->get());
    if (dir == nullptr) return os_error();
    opened->release();  // the listing owns it now
    const int folder_fd = ::dirfd(dir);
    std::vector<DirEntryMetadata> entries;
    for (;;) {
      errno = 0;
      struct dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        int saved = errno;
        ::closedir(dir);
        if (saved != 0) return os_error(saved);
        break;
      }
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      DirEntryMetadata item{DirEntry{std::string(name), type_from_dirent(entry->d_type)}, std::nullopt};
      if (wanted(item.entry)) {
        // Metadata only (size and time), read relative to the open folder.
        struct stat st {};
        if (::fstatat(folder_fd, entry->d_name, &st, 0) != 0) {
          item.metadata = os_error();
        } else {
          item.metadata = stat_from(st);
        }
      }
      entries.push_back(std::move(item));
    }
    return entries;
  }

  Result<stdfs::path> canonicalize(const stdfs::path& path) override {
    if (has_nul(path)) return nul_error();
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return os_error();
    stdfs::path out(resolved);
    std::free(resolved);
    return out;
  }

  Status rename(const stdfs::path& from, const stdfs::path& to) override {
    auto source = open_parent(from);
    if (!source) return std::unexpected(source.error());
    auto target = open_parent(to);
    if (!target) return std::unexpected(target.error());
    if (::renameat(source->fd(), source->name.c_str(), target->fd(), target->name.c_str()) != 0) return os_error();
    return {};
  }

  Status rename_no_replace(const stdfs::path& from, const stdfs::path& to) override {
    auto source = open_parent(from);
    if (!source) return std::unexpected(source.error());
    auto target = open_parent(to);
    if (!target) return std::unexpected(target.error());
    return rename_no_replace_at(source->fd(), source->name.c_str(), target->fd(), target->name.c_str());
  }

  Status copy_file(const stdfs::path& from, const stdfs::path& to) override {
    auto source = open_path(from, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!source) return std::unexpected(source.error());
    // The copy is a new file: never one that exists, and never through a link planted at its name.
    auto at = open_parent(to);
    if (!at) return std::unexpected(at.error());
    return copy_open_file(source->get(), from, at->fd(), at->name);
  }

  Status remove_file(const stdfs::path& path) override {
    auto at = open_parent(path);
    if (!at) return std::unexpected(at.error());
    if (::unlinkat(at->fd(), at->name.c_str(), 0) != 0) return os_error();
    return {};
  }

  Status create_directories(const stdfs::path& path) override {
    if (has_nul(path)) return nul_error();
    if (path.empty()) return {};
    if (auto where = beneath(path)) return create_directories_beneath(*where);
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    int error_number = errno;
    if (error_number == EEXIST) {
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
      return os_error(EEXIST);
    }
    if (error_number != ENOENT) return os_error(error_number);
    stdfs::path parent = path.parent_path();
    if (parent.empty() || parent == path) return os_error(error_number);
    if (auto made = create_directories(parent); !made) return made;
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    error_number = errno;
    if (error_number == EEXIST) {
      // Another process may have created it in between.
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    }
    return os_error(error_number);
  }

  Status create_directory(const stdfs::path& path) override {
    auto at = open_parent(path);
    if (!at) return std::unexpected(at.error());
    if (::mkdirat(at->fd(), at->name.c_str(), 0777) != 0) return os_error();
    return {};
  }

  // ---- Calls on names in a held folder: the folder was resolved (and checked) when it was
  // opened; a plain name in it is acted on without following a link there.

  Result<Folder> open_folder(const stdfs::path& folder) override {
    auto fd = open_path(folder, O_RDONLY | O_DIRECTORY);
    // A folder that may be searched but not read still takes calls on its names (as the path calls
    // allow); only synchronising it needs it readable, and then fails as sync_directory does.
    if (!fd && fd.error().kind == ErrorKind::PermissionDenied) {
      if (auto searchable = open_path(folder, O_PATH | O_DIRECTORY)) return Folder(searchable->release(), folder);
    }
    if (!fd) return std::unexpected(fd.error());
    return Folder(fd->release(), folder);
  }

  Result<FileHandle> create_exclusive_in(const Folder& folder, std::string_view name, std::uint32_t mode) override {
    if (!held(folder, name)) return FileSystem::create_exclusive_in(folder, name, mode);
    const int fd = open_in(folder, name, O_WRONLY | O_CREAT | O_EXCL, static_cast<mode_t>(mode));
    if (fd < 0) return os_error();
    return fd;
  }

  Status sync_folder(const Folder& folder) override {
    if (folder.descriptor() < 0) return FileSystem::sync_folder(folder);
    if (::fsync(folder.descriptor()) == 0) return {};
    // Held for searching only (see open_folder): synchronised the way of the path call.
    if (errno == EBADF) return sync_directory(folder.path());
    return os_error();
  }

  Result<std::string> read_file_in(const Folder& folder, std::string_view name) override {
    if (!held(folder, name)) return FileSystem::read_file_in(folder, name);
    const int fd = open_in(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    // A link at the name is followed the way of the path call.
    if (fd < 0 && errno == ELOOP) return read_file(folder.path() / name);
    if (fd < 0) return os_error();
    Descriptor file(fd);
    return read_whole(file.get(), folder.path() / name);
  }

  Status copy_file_in(const Folder& from_folder, std::string_view from, const Folder& to_folder,
                      std::string_view to) override {
    if (!held(from_folder, from) || !held(to_folder, to)) return FileSystem::copy_file_in(from_folder, from, to_folder, to);
    auto source = open_source_in(from_folder, from);
    if (!source) return std::unexpected(source.error());
    return copy_open_file(source->get(), from_folder.path() / from, to_folder.descriptor(), std::string(to));
  }

  Status link_or_copy_file_in(const Folder& from_folder, std::string_view from, const Folder& to_folder,
                              std::string_view to) override {
    if (!held(from_folder, from) || !held(to_folder, to)) {
      return FileSystem::link_or_copy_file_in(from_folder, from, to_folder, to);
    }
    const stdfs::path from_path = from_folder.path() / from;
    auto source = open_source_in(from_folder, from);
    if (!source) return std::unexpected(source.error());
    auto info = regular_file_info(source->get(), from_path);
    if (!info) return std::unexpected(info.error());
    // The very file that was opened and checked gets the new name (through its descriptor, so
    // nothing swapped in at the name meanwhile is linked); the new name is never an existing one.
    char opened[64];
    std::snprintf(opened, sizeof opened, "/proc/self/fd/%d", source->get());
    const std::string to_name(to);
    if (::linkat(AT_FDCWD, opened, to_folder.descriptor(), to_name.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
    if (errno == EEXIST) return os_error();
    return copy_open_file(source->get(), from_path, to_folder.descriptor(), to_name);
  }

  // A file to copy or link: the name in the held folder opened for reading; a link there is followed
  // the way of the path call.
  Result<Descriptor> open_source_in(const Folder& folder, std::string_view name) {
    Descriptor source(open_in(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (source.get() >= 0) return source;
    if (errno != ELOOP) return os_error();
    return open_path(folder.path() / name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  }

  Status rename_in(const Folder& from_folder, std::string_view from, const Folder& to_folder,
                   std::string_view to) override {
    if (!held(from_folder, from) || !held(to_folder, to)) return FileSystem::rename_in(from_folder, from, to_folder, to);
    if (::renameat(from_folder.descriptor(), std::string(from).c_str(), to_folder.descriptor(), std::string(to).c_str()) != 0) {
      return os_error();
    }
    return {};
  }

  Status rename_no_replace_in(const Folder& from_folder, std::string_view from, const Folder& to_folder,
                              std::string_view to) override {
    if (!held(from_folder, from) || !held(to_folder, to)) {
      return FileSystem::rename_no_replace_in(from_folder, from, to_folder, to);
    }
    return rename_no_replace_at(from_folder.descriptor(), std::string(from).c_str(), to_folder.descriptor(),
                                std::string(to).c_str());
  }

  Status remove_file_in(const Folder& folder, std::string_view name) override {
    if (!held(folder, name)) return FileSystem::remove_file_in(folder, name);
    if (::unlinkat(folder.descriptor(), std::string(name).c_str(), 0) != 0) return os_error();
    return {};
  }

 private:
  // Makes every missing folder of the chain, each one beneath the root, from the root down.
  static Status create_directories_beneath(const Beneath& where) {
    // Usually the whole chain is there already: one resolution answers that.
    if (open_beneath(where, O_PATH | O_DIRECTORY)) return {};
    auto parts = path_names(where.relative);
    std::string prefix;
    for (auto part : parts) {
      if (!prefix.empty()) prefix += '/';
      prefix += part;
      Beneath step{where.held, where.root, prefix, starts_in_private(where.root, prefix)};
      if (open_beneath(step, O_PATH | O_DIRECTORY)) continue;  // already there
      auto at = open_parent(stdfs::path(where.root.root) / prefix);
      if (!at) return std::unexpected(at.error());
      if (::mkdirat(at->fd(), at->name.c_str(), 0777) != 0 && errno != EEXIST) return os_error();
      if (auto made = open_beneath(step, O_PATH | O_DIRECTORY); !made) {
        if (made.error().kind == ErrorKind::NotADirectory) return os_error(EEXIST);
        return std::unexpected(made.error());
      }
    }
    return {};
  }
};

struct Current {
  std::mutex mutex;
  std::shared_ptr<FileSystem> owner;
  std::atomic<FileSystem*> pointer{nullptr};
};

Current& current() {
  static Current state;
  return state;
}

}  // namespace

std::shared_ptr<const void> confine_to_root(const stdfs::path& root, std::string private_folder,
                                           std::string private_message) {
  std::string text = root.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  auto entry = std::make_shared<const ConfinedRoot>(std::move(text), std::move(private_folder), std::move(private_message));
  {
    Registry& state = registry();
    std::lock_guard lock(state.mutex);
    state.roots.push_back(entry);
  }
  // The answer ends the confinement when its last copy goes; a resolution still under way keeps
  // the root (and its descriptor) alive until it is done.
  const ConfinedRoot* key = entry.get();
  return std::shared_ptr<const void>(key, [entry = std::move(entry)](const void*) mutable {
    Registry& state = registry();
    std::lock_guard lock(state.mutex);
    auto found = std::find(state.roots.begin(), state.roots.end(), entry);
    if (found != state.roots.end()) state.roots.erase(found);
  });
}

void use_openat2_for_testing(bool enabled) { openat2_enabled.store(enabled, std::memory_order_relaxed); }

std::shared_ptr<FileSystem> posix_file_system() {
  static const std::shared_ptr<FileSystem> instance = std::make_shared<PosixFileSystem>();
  return instance;
}

FileSystem& file_system() {
  Current& state = current();
  FileSystem* fs = state.pointer.load(std::memory_order_acquire);
  if (fs != nullptr) return *fs;
  std::lock_guard lock(state.mutex);
  if (!state.owner) {
    state.owner = posix_file_system();
    state.pointer.store(state.owner.get(), std::memory_order_release);
  }
  return *state.owner;
}

ScopedFileSystem::ScopedFileSystem(std::shared_ptr<FileSystem> replacement) {
  Current& state = current();
  file_system();  // make sure the default is in place before it is saved
  std::lock_guard lock(state.mutex);
  previous_ = state.owner;
  state.owner = std::move(replacement);
  state.pointer.store(state.owner.get(), std::memory_order_release);
}

ScopedFileSystem::~ScopedFileSystem() {
  Current& state = current();
  std::lock_guard lock(state.mutex);
  state.owner = std::move(previous_);
  state.pointer.store(state.owner.get(), std::memory_order_release);
}

}  // namespace kivo
