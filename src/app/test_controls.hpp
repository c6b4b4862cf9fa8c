#pragma once
// The test mode's stand-ins for what a test driver cannot reach: the native folder picker, the
// opener and the page's alert and confirm dialogs. Only the "--automation" launch option (given by
// the test driver, never by users) creates them. They answer from settings the test makes and
// record every request; the page reaches both through the command channel with requests of kind
// "test" (rejected outside the test mode):
//   {"kind":"test","action":"set_folder_answer","path":"/abs/path" | null}
//   {"kind":"test","action":"set_confirm_answer","answer":true | false}
//   {"kind":"test","action":"records"}  -> {"folderPicks":[title...],"opened":[uri...],
//                                           "alerts":[text...],"confirms":[text...],
//                                           "refused":[uri...]}  (navigations the window refused)
//   {"kind":"test","action":"payload","size":N} -> a string of N bytes (channel figures)
//   {"kind":"test","action":"mark","label":"..."} -> a line in the trace file
//   {"kind":"test","action":"request_close"} -> the window is asked to close, as by its close
//                                           button (handled by the shell itself)
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/components.hpp"
#include "commands/command_table.hpp"

namespace kivo::shell {

class TestControls {
 public:
  explicit TestControls(std::optional<std::filesystem::path> trace_file);

  std::unique_ptr<DialogComponent> dialogs();
  std::unique_ptr<OpenerComponent> opener();

  // Answers one test request of the channel.
  Reply handle(std::string_view action, const Json& request);

  // Records a navigation that the window refused.
  void record_refused(const std::string& uri);

  // Appends "<CLOCK_MONOTONIC nanoseconds> <label>" to the trace file, when there is one.
  void trace(std::string_view label);

 private:
  friend class TestDialogs;
  friend class TestOpener;

  std::optional<std::filesystem::path> trace_file_;
  std::mutex mutex_;
  std::optional<std::string> folder_answer_;
  bool confirm_answer_ = false;
  std::vector<std::string> folder_picks_;
  std::vector<std::string> opened_;
  std::vector<std::string> alerts_;
  std::vector<std::string> confirms_;
  std::vector<std::string> refused_;
};

}  // namespace kivo::shell
