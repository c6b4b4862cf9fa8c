/*
 * Copies the records for a saved file, a daily file and a change event into JSON objects, field by
 * field and without checks. Optional fields go through optional_json, so each object has the same
 * keys whether or not a revision, recovery path or modification time is known.
 */
#include "commands/json_replies.hpp"

namespace kivo {

Json reply_json(const SaveFileResult& result) {
  Json json = Json::object();
  json["relativePath"] = result.relative_path;
  json["revision"] = optional_json(result.revision);
  json["recoveryPath"] = optional_json(result.recovery_path);
  json["deleted"] = result.deleted;
  return json;
}

Json reply_json(const DailyFile& file) {
  Json json = Json::object();
  json["date"] = file.date;
  json["relativePath"] = file.relative_path;
  json["content"] = file.content;
  json["exists"] = file.exists;
  json["revision"] = optional_json(file.revision);
  json["encoding"] = file.encoding;
  json["writableAsUtf8"] = file.writable_as_utf8;
  json["modifiedAtMs"] = optional_json(file.modified_at_ms);
  return json;
}

Json reply_json(const WorkspaceChangeEvent& event) {
  Json json = Json::object();
  json["kind"] = event.kind;
  json["relativePath"] = event.relative_path;
  return json;
}

}  // namespace kivo
