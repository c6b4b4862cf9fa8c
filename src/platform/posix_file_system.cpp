// The POSIX implementation of the file-system seam and the switch that tests use to swap it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "platform/file_system.hpp"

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

// Closes a descriptor on every path out of a function; the result of close is irrelevant for
// descriptors that were only read.
struct ReadDescriptor {
  int fd = -1;
  ~ReadDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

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

class PosixFileSystem final : public FileSystem {
 public:
  Result<FileHandle> create_exclusive(const stdfs::path& path, std::uint32_t mode) override {
    if (has_nul(path)) return nul_error();
    int fd;
    do {
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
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
    if (has_nul(folder)) return nul_error();
    int fd;
    do {
      fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return os_error();
    int rc = ::fsync(fd);
    int saved = errno;
    ::close(fd);
    if (rc != 0) return os_error(saved);
    return {};
  }

  Result<std::string> read_file(const stdfs::path& path) override {
    if (has_nul(path)) return nul_error();
    ReadDescriptor file;
    do {
      file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (file.fd < 0 && errno == EINTR);
    if (file.fd < 0) return os_error();
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return os_error();
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    std::string out;
    if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(file.fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        return os_error();
      }
      if (n == 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

  Result<FileStat> stat(const stdfs::path& path) override {
    if (has_nul(path)) return nul_error();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return os_error();
    return stat_from(st);
  }

  Result<FileStat> lstat(const stdfs::path& path) override {
    if (has_nul(path)) return nul_error();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return os_error();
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
    if (has_nul(folder)) return nul_error();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return os_error();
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
    if (has_nul(from) || has_nul(to)) return nul_error();
    if (::rename(from.c_str(), to.c_str()) != 0) return os_error();
    return {};
  }

  Status copy_file(const stdfs::path& from, const stdfs::path& to) override {
    if (has_nul(from) || has_nul(to)) return nul_error();
    ReadDescriptor source;
    do {
      source.fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    } while (source.fd < 0 && errno == EINTR);
    if (source.fd < 0) return os_error();
    struct stat st {};
    if (::fstat(source.fd, &st) != 0) return os_error();
    if (!S_ISREG(st.st_mode)) {
      return fail(ErrorKind::InvalidInput,
                  "the source path is neither a regular file nor a symlink to a regular file");
    }
    int target;
    do {
      target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
    } while (target < 0 && errno == EINTR);
    if (target < 0) return os_error();
    auto finish = [&](Status status) -> Status {
      int rc = ::close(target);
      int saved = errno;
      if (!status) return status;
      if (rc != 0) return os_error(saved);
      return {};
    };
    // An existing file keeps its old permissions on open; give it the source's.
    if (::fchmod(target, st.st_mode & 07777) != 0) return finish(os_error());
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(source.fd, buffer, sizeof buffer);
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

  Status remove_file(const stdfs::path& path) override {
    if (has_nul(path)) return nul_error();
    if (::unlink(path.c_str()) != 0) return os_error();
    return {};
  }

  Status create_directories(const stdfs::path& path) override {
    if (has_nul(path)) return nul_error();
    if (path.empty()) return {};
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
    if (has_nul(path)) return nul_error();
    if (::mkdir(path.c_str(), 0777) != 0) return os_error();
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
