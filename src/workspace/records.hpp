#pragma once
// The records kept in a Workspace's internal folder and the records the commands answer.
// JSON reading and writing of the file records lives in records_json.hpp.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// How a conflict between the Workspace and incoming data (a backup's documents, browser data) is
// settled: keep the Workspace's version ("current"), take the incoming one ("imported"), or keep
// both ("both").
enum class ConflictChoice { Current, Imported, Both };

// Reads "current", "imported" or "both"; nothing for any other text.
inline std::optional<ConflictChoice> parse_conflict_choice(std::string_view text) {
  if (text == "current") return ConflictChoice::Current;
  if (text == "imported") return ConflictChoice::Imported;
  if (text == "both") return ConflictChoice::Both;
  return std::nullopt;
}

struct Task {
  std::string id;
  std::string title;
  std::string note;
  std::string owner_name;   // "ownerName"
  std::string owner_email;  // "ownerEmail"
  std::string status;       // todo | in_progress | done | important | stopped
  std::string column;       // col_todo | col_doing | col_done | col_parking
  double sort_order = 0;    // "sortOrder"
  double created_at = 0;    // "createdAt", ms since the epoch
  double updated_at = 0;    // "updatedAt", ms since the epoch

  bool operator==(const Task&) const = default;
};

struct BoardFile {
  std::string format = "kivo-daily-board";
  std::uint32_t schema_version = 1;
  std::string updated_at;
  std::vector<Task> tasks;
};

struct WorkspaceSettingsFile {
  std::string format = "kivo-daily-workspace";
  std::uint32_t schema_version = 1;
  std::string workspace_name;
  std::string theme;
  std::string created_at;
};

struct MigrationOutcome {
  std::string source_key;  // "sourceKey"
  std::string target;
  std::string action;
  std::string sha256;

  bool operator==(const MigrationOutcome&) const = default;
};

struct MigrationFile {
  std::string format = "kivo-daily-migration";
  std::uint32_t schema_version = 1;
  std::string status;  // not-started | pending | complete
  std::string source;
  std::string fingerprint;
  std::string started_at;
  std::optional<std::string> completed_at;
  std::vector<MigrationOutcome> outcomes;
};

// A file's text and the encoding it was found in: "utf-8", "utf-8-bom", "utf-16-le", "utf-16-be".
struct DecodedText {
  std::string text;  // UTF-8
  std::string encoding;
};

struct SaveFileResult {
  std::string relative_path;
  std::optional<std::string> revision;
  std::optional<std::string> recovery_path;  // always absent in this version
  bool deleted = false;                      // always false in this version
};

struct DailyFile {
  std::string date;
  std::string relative_path;
  std::string content;
  bool exists = false;
  std::optional<std::string> revision;
  std::string encoding = "utf-8";
  bool writable_as_utf8 = true;
  std::optional<std::uint64_t> modified_at_ms;
};

struct WorkspaceFileEntry {
  std::string relative_path;
  std::string name;
  std::string extension;
  std::uint64_t size = 0;
  std::optional<std::uint64_t> modified_at_ms;
  // For a sync tool's conflict copy: the relative path of the listed file it belongs to.
  std::optional<std::string> conflict_of;
};

struct WorkspaceTextFile {
  std::string relative_path;
  std::string content;
  std::string revision;
  std::string encoding;
  bool writable_as_utf8 = true;
  std::optional<std::uint64_t> modified_at_ms;
};

struct WorkspaceChangeEvent {
  std::string kind;  // created | modified | removed | changed
  std::string relative_path;

  bool operator==(const WorkspaceChangeEvent&) const = default;
};

}  // namespace kivo
