// Power loss at every step: a file system behind the seam that keeps what has reached stable storage
// apart from what has not, and, for save, rename, delete, import, restore and migration, every state
// a power loss could leave. Each state is written out to a real folder and must hold the old or the
// new content of every note complete, keep every recovery copy the operation promised, and load
// again as a Workspace.
//
// The model of stable storage (what a journaling Linux file system such as ext4 promises):
//  - written bytes are durable once the file is synchronised; before that a crash may keep none or
//    all of them (both are checked);
//  - a new name, a rename or a removal is durable once a folder it touches is synchronised, and the
//    journal keeps namespace changes in order: synchronising a folder makes every earlier change
//    durable too. A crash keeps the durable changes and any prefix of the ones after them;
//  - a rename is atomic: the file has its old name or its new one.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/app_platform.hpp"
#include "platform/file_system.hpp"
#include "support/temp_dir.hpp"
#include "workspace/atomic_write.hpp"
#include "workspace/documents.hpp"
#include "workspace/import.hpp"
#include "workspace/migration.hpp"
#include "workspace/snapshot.hpp"
#include "workspace/workspace.hpp"
#include "workspace/workspace_data.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;

std::unexpected<Error> os(int error_number) { return std::unexpected(error_from_errno(error_number)); }

std::string normal(const stdfs::path& path) {
  std::string text = path.lexically_normal().native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

class CrashFileSystem final : public FileSystem {
 public:
  struct Node {
    bool dir = false;
    int inode = 0;
  };
  struct Inode {
    std::string data;     // what the program sees
    std::string durable;  // what stable storage holds
    std::uint32_t mode = 0644;
  };
  struct Change {
    enum Kind { Add, Remove, Move } kind;
    std::string path, to;
    Node node;
  };
  struct State {
    std::map<std::string, Node> names{{"/", Node{true, 0}}};
    std::map<std::string, Node> durable_names{{"/", Node{true, 0}}};
    std::vector<Change> pending;
    std::map<int, Inode> inodes;
  };

  // Everything becomes durable (the state before an operation under test).
  void checkpoint() {
    state_.durable_names = state_.names;
    state_.pending.clear();
    for (auto& [id, inode] : state_.inodes) inode.durable = inode.data;
  }
  void record(bool on) {
    recording_ = on;
    history_.clear();
    if (on) history_.push_back(state_);
  }
  const std::vector<State>& history() const { return history_; }

  // The files (path -> bytes) and folders a power loss in `state` may leave: `applied` of the
  // pending changes kept, and the data of every file as synchronised or as last written.
  static std::pair<std::map<std::string, std::string>, std::set<std::string>> after_power_loss(
      const State& state, std::size_t applied, bool written_data_kept) {
    std::map<std::string, Node> names = state.durable_names;
    for (std::size_t i = 0; i < applied; ++i) apply(names, state.pending[i]);
    std::map<std::string, std::string> files;
    std::set<std::string> folders;
    for (const auto& [path, node] : names) {
      if (node.dir) {
        folders.insert(path);
      } else {
        const Inode& inode = state.inodes.at(node.inode);
        files[path] = written_data_kept ? inode.data : inode.durable;
      }
    }
    return {files, folders};
  }

  Result<FileHandle> create_exclusive(const stdfs::path& given, std::uint32_t mode) override {
    const std::string path = normal(given);
    if (auto made = new_name(path); !made) return std::unexpected(made.error());
    const int inode = next_inode_++;
    state_.inodes[inode] = Inode{"", "", mode & 0777};
    change({Change::Add, path, "", Node{false, inode}});
    const FileHandle handle = next_handle_++;
    handles_[handle] = inode;
    return handle;
  }
  Result<std::size_t> write(FileHandle file, const char* data, std::size_t size) override {
    auto found = handles_.find(file);
    if (found == handles_.end()) return os(EBADF);
    state_.inodes[found->second].data.append(data, size);
    recorded();
    return size;
  }
  Status sync(FileHandle file) override {
    auto found = handles_.find(file);
    if (found == handles_.end()) return os(EBADF);
    Inode& inode = state_.inodes[found->second];
    inode.durable = inode.data;
    recorded();
    return {};
  }
  Status close(FileHandle file) override {
    if (handles_.erase(file) == 0) return os(EBADF);
    return {};
  }
  Status sync_directory(const stdfs::path& given) override {
    const std::string folder = normal(given);
    auto node = find(folder);
    if (!node) return os(ENOENT);
    if (!node->dir) return os(ENOTDIR);
    // The journal commits in order: everything up to the last change in this folder.
    std::size_t last = 0;
    for (std::size_t i = 0; i < state_.pending.size(); ++i) {
      const Change& c = state_.pending[i];
      if (parent_of(c.path) == folder || (c.kind == Change::Move && parent_of(c.to) == folder)) last = i + 1;
    }
    for (std::size_t i = 0; i < last; ++i) apply(state_.durable_names, state_.pending[i]);
    state_.pending.erase(state_.pending.begin(), state_.pending.begin() + static_cast<std::ptrdiff_t>(last));
    recorded();
    return {};
  }
  Result<std::string> read_file(const stdfs::path& given) override {
    auto node = find(normal(given));
    if (!node) return os(ENOENT);
    if (node->dir) return os(EISDIR);
    return state_.inodes[node->inode].data;
  }
  Result<FileStat> stat(const stdfs::path& given) override {
    auto node = find(normal(given));
    if (!node) return os(ENOENT);
    FileStat out;
    out.type = node->dir ? FileType::Directory : FileType::Regular;
    out.size = node->dir ? 0 : state_.inodes[node->inode].data.size();
    out.mode = node->dir ? 0755 : state_.inodes[node->inode].mode;
    out.mtime_sec = 1700000000;
    out.device = 1;
    out.inode = static_cast<std::uint64_t>(node->inode) + (node->dir ? std::hash<std::string>{}(normal(given)) : 0);
    return out;
  }
  Result<FileStat> lstat(const stdfs::path& path) override { return stat(path); }
  Result<std::vector<DirEntry>> list_directory(const stdfs::path& given) override {
    const std::string folder = normal(given);
    auto node = find(folder);
    if (!node) return os(ENOENT);
    if (!node->dir) return os(ENOTDIR);
    std::vector<DirEntry> entries;
    for (const auto& [path, child] : state_.names) {
      if (path != "/" && parent_of(path) == folder) {
        entries.push_back({path.substr(path.rfind('/') + 1), child.dir ? FileType::Directory : FileType::Regular});
      }
    }
    return entries;
  }
  Result<std::vector<DirEntryMetadata>> list_directory_metadata(
      const stdfs::path& folder, const std::function<bool(const DirEntry&)>& wanted) override {
    auto listed = list_directory(folder);
    if (!listed) return std::unexpected(listed.error());
    std::vector<DirEntryMetadata> out;
    for (auto& entry : *listed) {
      DirEntryMetadata item{entry, std::nullopt};
      if (wanted(entry)) item.metadata = stat(folder / entry.name);
      out.push_back(std::move(item));
    }
    return out;
  }
  Result<stdfs::path> canonicalize(const stdfs::path& given) override {
    const std::string path = normal(given);
    if (!find(path)) return os(ENOENT);
    return stdfs::path(path);
  }
  Status rename(const stdfs::path& from, const stdfs::path& to) override { return move(from, to, true); }
  Status rename_no_replace(const stdfs::path& from, const stdfs::path& to) override { return move(from, to, false); }
  Status copy_file(const stdfs::path& from_given, const stdfs::path& to_given) override {
    auto source = find(normal(from_given));
    if (!source) return os(ENOENT);
    if (source->dir) return os(EISDIR);
    const std::string to = normal(to_given);
    if (auto made = new_name(to); !made) return made;
    const int inode = next_inode_++;
    // A copy is written but not synchronised.
    state_.inodes[inode] = Inode{state_.inodes[source->inode].data, "", state_.inodes[source->inode].mode};
    change({Change::Add, to, "", Node{false, inode}});
    return {};
  }
  Status remove_file(const stdfs::path& given) override {
    const std::string path = normal(given);
    auto node = find(path);
    if (!node) return os(ENOENT);
    if (node->dir) return os(EISDIR);
    change({Change::Remove, path, "", *node});
    return {};
  }
  Status create_directories(const stdfs::path& given) override {
    const std::string path = normal(given);
    if (auto node = find(path)) return node->dir ? Status{} : Status(os(EEXIST));
    if (auto made = create_directories(parent_of(path)); !made) return made;
    return create_directory(path);
  }
  Status create_directory(const stdfs::path& given) override {
    const std::string path = normal(given);
    if (auto made = new_name(path); !made) return made;
    change({Change::Add, path, "", Node{true, next_inode_++}});
    return {};
  }

 private:
  static void apply(std::map<std::string, Node>& names, const Change& c) {
    switch (c.kind) {
      case Change::Add: names[c.path] = c.node; break;
      case Change::Remove: names.erase(c.path); break;
      case Change::Move:
        names.erase(c.path);
        names[c.to] = c.node;
        break;
    }
  }
  std::optional<Node> find(const std::string& path) const {
    auto found = state_.names.find(path);
    if (found == state_.names.end()) return std::nullopt;
    return found->second;
  }
  Status new_name(const std::string& path) {
    if (find(path)) return os(EEXIST);
    auto parent = find(parent_of(path));
    if (!parent) return os(ENOENT);
    if (!parent->dir) return os(ENOTDIR);
    return {};
  }
  Status move(const stdfs::path& from_given, const stdfs::path& to_given, bool replace) {
    const std::string from = normal(from_given), to = normal(to_given);
    auto node = find(from);
    if (!node) return os(ENOENT);
    if (node->dir) return os(EXDEV);  // folders are never renamed by the operations under test
    if (auto existing = find(to)) {
      if (!replace) return os(EEXIST);
      if (existing->dir) return os(EISDIR);
    } else if (auto made = new_name(to); !made) {
      return made;
    }
    change({Change::Move, from, to, *node});
    return {};
  }
  void change(Change c) {
    apply(state_.names, c);
    state_.pending.push_back(std::move(c));
    recorded();
  }
  void recorded() {
    if (recording_) history_.push_back(state_);
  }

  State state_;
  std::vector<State> history_;
  bool recording_ = false;
  int next_inode_ = 1;
  int next_handle_ = 1000;
  std::map<FileHandle, int> handles_;
};

class QuietPlatform final : public EventSink {
 public:
  void emit_workspace_change(const WorkspaceChangeEvent&) override {}
};

const std::string kRoot = "/crash/ws";

// What one power-loss state holds, below the Workspace root.
struct CrashState {
  std::map<std::string, std::string> files;  // relative path -> bytes
  // Whether `content` is in the recovery folder under a name that starts with `name`.
  bool in_recovery(const std::string& name, const std::string& content) const {
    for (const auto& [path, bytes] : files) {
      if (path.starts_with(".kivo-daily/recovery/" + name) && bytes == content) return true;
    }
    return false;
  }
  std::optional<std::string> at(const std::string& relative) const {
    auto found = files.find(relative);
    if (found == files.end()) return std::nullopt;
    return found->second;
  }
};

using Check = std::function<void(const CrashState&, bool finished, std::string& problem)>;

class CrashSimulation : public ::testing::Test {
 protected:
  void SetUp() override {
    installed_.emplace(crash_);
    auto made = WorkspaceRepository::initialize(kRoot);
    ASSERT_TRUE(made) << made.error().message;
    repo_.emplace(*made);
  }
  void TearDown() override { installed_.reset(); }

  void seed(const std::string& relative, const std::string& bytes) {
    ASSERT_TRUE(atomic_write_bytes(kRoot, kRoot + "/" + relative, bytes));
  }

  // Runs `operation` (which must succeed) with every step recorded, then writes every distinct
  // power-loss state out to a real folder, loads it as a Workspace and applies `check`. Answers the
  // number of distinct states checked.
  std::size_t run(const char* name, const std::function<bool()>& operation, const Check& check) {
    crash_->checkpoint();
    crash_->record(true);
    EXPECT_TRUE(operation()) << name;
    const auto history = crash_->history();
    crash_->record(false);
    installed_.reset();  // the states are checked on the real file system

    std::set<std::map<std::string, std::string>> seen;
    std::size_t failures = 0, enumerated = 0;
    for (std::size_t step = 0; step < history.size(); ++step) {
      const auto& state = history[step];
      const bool finished = step + 1 == history.size();
      for (std::size_t applied = 0; applied <= state.pending.size(); ++applied) {
        for (bool written : {false, true}) {
          ++enumerated;
          auto [files, folders] = CrashFileSystem::after_power_loss(state, applied, written);
          CrashState crash;
          for (auto& [path, bytes] : files) {
            if (path.starts_with(kRoot + "/")) crash.files[path.substr(kRoot.size() + 1)] = bytes;
          }
          std::map<std::string, std::string> key = crash.files;
          for (const auto& folder : folders) key[folder + "/"] = "";
          // A finished operation is checked in every state that the durable part allows.
          if (!finished && !seen.insert(key).second) continue;
          if (finished) seen.insert(key);
          std::string problem;
          check(crash, finished && applied == 0, problem);
          if (problem.empty()) problem = loads_again(folders, crash);
          if (!problem.empty() && ++failures <= 5) {
            ADD_FAILURE() << name << ": step " << step << " of " << history.size() << ", " << applied << " of "
                          << state.pending.size() << " pending changes kept, "
                          << (written ? "unsynchronised data kept" : "only synchronised data") << ": " << problem;
          }
        }
      }
    }
    std::printf("crash states checked for %s: %zu distinct of %zu enumerated, over %zu recorded steps\n", name,
                seen.size(), enumerated, history.size());
    installed_.emplace(crash_);
    return seen.size();
  }

  // Writes the state into a temporary folder and opens it as the program does at start: the folder
  // initialises (records read, leftovers swept), the snapshot and the document listing load.
  static std::string loads_again(const std::set<std::string>& folders, const CrashState& crash) {
    test::TempDir place;
    const fs::path ws = place / "ws";
    fs::create_directories(ws);
    for (const auto& folder : folders) {
      if (folder.starts_with(kRoot + "/")) fs::create_directories(ws / folder.substr(kRoot.size() + 1));
    }
    for (const auto& [relative, bytes] : crash.files) place.write(fs::path("ws") / relative, bytes);
    auto repository = WorkspaceRepository::initialize(ws);
    if (!repository) return "the Workspace does not initialise: " + repository.error().message;
    if (auto snapshot = load_snapshot(*repository); !snapshot) return "the snapshot does not load: " + snapshot.error().message;
    if (auto listed = repository->list_files(); !listed) return "the documents do not list: " + listed.error().message;
    return {};
  }

  std::shared_ptr<CrashFileSystem> crash_ = std::make_shared<CrashFileSystem>();
  std::optional<ScopedFileSystem> installed_;
  std::optional<WorkspaceRepository> repo_;
};

// `relative` holds one of `allowed` complete, or (when `may_leave`) is gone and its old content is
// in the recovery folder.
void expect_one_of(const CrashState& s, const std::string& relative, const std::vector<std::string>& allowed,
                   std::string& problem) {
  auto bytes = s.at(relative);
  if (!bytes) {
    problem = relative + " is missing";
    return;
  }
  for (const auto& ok : allowed) {
    if (*bytes == ok) return;
  }
  problem = relative + " holds neither the old nor the new content: \"" + *bytes + "\"";
}

TEST_F(CrashSimulation, SaveRenameDeleteImportRestoreAndMigration) {
  seed("Notes/a.md", "old a");
  seed("Notes/b.md", "old b");
  seed("Notes/keep.md", "keep");
  seed("Daily/2024/03/2024-03-01.md", "old day one");
  seed("Daily/2024/03/2024-03-02.md", "old day two");
  std::map<std::string, std::size_t> counts;

  counts["save"] = run("save", [&] { return repo_->save_file("Notes/a.md", "new a", std::nullopt, true).has_value(); },
                       [](const CrashState& s, bool finished, std::string& problem) {
                         expect_one_of(s, "Notes/a.md", finished ? std::vector<std::string>{"new a"}
                                                                 : std::vector<std::string>{"old a", "new a"},
                                       problem);
                       });

  counts["rename"] = run(
      "rename", [&] { return repo_->rename_file("Notes/b.md", "Notes/c.md").has_value(); },
      [](const CrashState& s, bool finished, std::string& problem) {
        const bool old_name = s.at("Notes/b.md") == std::optional<std::string>("old b");
        const bool new_name = s.at("Notes/c.md") == std::optional<std::string>("old b");
        if (old_name == new_name) problem = "the note is under both names or under none";
        if (finished && !new_name) problem = "the reported rename did not survive";
      });

  counts["delete"] = run(
      "delete", [&] { return repo_->delete_file("Notes/c.md").has_value(); },
      [](const CrashState& s, bool finished, std::string& problem) {
        const bool in_place = s.at("Notes/c.md") == std::optional<std::string>("old b");
        const bool kept = s.in_recovery("c.md.deleted.", "old b");
        if (!in_place && !kept) problem = "the deleted note is neither in place nor in recovery";
        if (finished && !kept) problem = "the promised recovery copy did not survive";
      });

  counts["import"] = run(
      "import",
      [&] {
        std::map<std::string, std::string> files{{"Notes/a.md", "imported a"}, {"Notes/new.md", "imported new"}};
        return import_workspace_file_bundle(*repo_, files, ConflictChoice::Imported, true).has_value();
      },
      [](const CrashState& s, bool finished, std::string& problem) {
        if (finished) {
          expect_one_of(s, "Notes/a.md", {"imported a"}, problem);
          if (problem.empty()) expect_one_of(s, "Notes/new.md", {"imported new"}, problem);
        } else {
          expect_one_of(s, "Notes/a.md", {"new a", "imported a"}, problem);
          if (auto fresh = s.at("Notes/new.md"); fresh && *fresh != "imported new") problem = "Notes/new.md is torn";
        }
        // The document the import replaces everything around is kept: in place or in recovery.
        if (problem.empty() && s.at("Notes/keep.md") != std::optional<std::string>("keep") &&
            !s.in_recovery("keep.md.backup-replace.", "keep")) {
          problem = "Notes/keep.md is neither in place nor in recovery";
        }
        if (problem.empty() && finished && !s.in_recovery("keep.md.backup-replace.", "keep")) {
          problem = "the promised recovery copy of Notes/keep.md did not survive";
        }
      });

  counts["restore"] = run(
      "restore",
      [&] {
        WorkspaceData data;
        data.daily_notes = {{"2024-03-01", "restored day one"}, {"2024-03-05", "restored day five"}};
        data.settings.theme = "light";
        data.workspace.name = "Restored";
        data.workspace.storage_mode = "native";
        data.migration.status = "complete";
        return replace_workspace_snapshot(*repo_, data, true).has_value();
      },
      [](const CrashState& s, bool finished, std::string& problem) {
        const std::string one = "Daily/2024/03/2024-03-01.md", five = "Daily/2024/03/2024-03-05.md";
        const std::string two = "Daily/2024/03/2024-03-02.md";
        expect_one_of(s, one, finished ? std::vector<std::string>{"restored day one"}
                                       : std::vector<std::string>{"old day one", "restored day one"},
                      problem);
        if (problem.empty() && (finished || s.at(five))) expect_one_of(s, five, {"restored day five"}, problem);
        if (problem.empty() && s.at(two) != std::optional<std::string>("old day two") &&
            !s.in_recovery("2024-03-02.md.backup-replace.", "old day two")) {
          problem = "the note left out of the backup is neither in place nor in recovery";
        }
        if (problem.empty() && finished && !s.in_recovery("2024-03-02.md.backup-replace.", "old day two")) {
          problem = "the promised recovery copy of the replaced note did not survive";
        }
      });

  counts["migration"] = run(
      "migration",
      [&] {
        WorkspaceData data;
        data.daily_notes = {{"2024-03-01", "browser day one"}, {"2024-03-09", "browser day nine"}};
        data.settings.theme = "dark";
        data.workspace.name = "Browser";
        data.workspace.storage_mode = "browser";
        data.migration.status = "pending";
        data.updated_at = "2025-01-01T00:00:00.000Z";
        return migrate_browser_workspace(*repo_, data, ConflictChoice::Imported).has_value();
      },
      [](const CrashState& s, bool finished, std::string& problem) {
        const std::string one = "Daily/2024/03/2024-03-01.md", nine = "Daily/2024/03/2024-03-09.md";
        expect_one_of(s, one, finished ? std::vector<std::string>{"browser day one"}
                                       : std::vector<std::string>{"restored day one", "browser day one"},
                      problem);
        if (problem.empty() && (finished || s.at(nine))) expect_one_of(s, nine, {"browser day nine"}, problem);
      });

  std::size_t total = 0;
  for (const auto& [operation, count] : counts) {
    EXPECT_GE(count, 2u) << operation;  // at least the state before and the one after
    total += count;
  }
  std::printf("crash states checked in all: %zu\n", total);
}

}  // namespace
}  // namespace kivo
