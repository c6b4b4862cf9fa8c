#pragma once
// The test mode's stand-ins for what a test driver cannot reach: the native folder picker, the
// save and open dialogs, failure messages, the opener and the page's alert and confirm dialogs. Only the "--automation" launch option (given by
// the test driver, never by users) creates them. They answer from settings the test makes and
// record every request; the page reaches both through the command channel with requests of kind
// "test" (rejected outside the test mode):
//   {"kind":"test","action":"set_folder_answer","path":"/abs/path" | null}
//   {"kind":"test","action":"set_confirm_answer","answer":true | false}
//   {"kind":"test","action":"set_save_answer","path":"/abs/path" | null,"replace":true | false}
//       (replace: the answer to the dialog's question when the path exists; false on a path that
//       exists stands for a dialog that answered before the file appeared)
//   {"kind":"test","action":"set_open_answer","path":"/abs/path" | null}
//   {"kind":"test","action":"records"}  -> {"folderPicks":[title...],"opened":[uri...],
//       "alerts":[text...],"confirms":[text...],
//       "refused":[uri...]  (navigations and downloads the window refused),
//       "saveDialogs":[{"suggestedName":..,"folder":.. | null}...],
//       "openDialogs":[{"mimeTypes":[...],"extensions":[...]}...], "failures":[text...],
//       "downloads":[{"name":..,"outcome":"saved" | "cancelled" | "failed" | "refused",
//                     "path":.. | null}...]}
//   {"kind":"test","action":"payload","size":N} -> a string of N bytes (channel figures)
//   {"kind":"test","action":"mark","label":"..."} -> a line in the trace file
//   {"kind":"test","action":"request_close"} -> the window is asked to close, as by its close
//                                           button (handled by the shell itself)
//   {"kind":"test","action":"type_then_close","text":"...","close":"ctrl-q" | "window-manager" | ""}
//       -> key presses for the text and then the close request queued at once, as the display
//          delivers a fast typist's input (handled by the shell itself)
//   {"kind":"test","action":"spell_checking"} -> {"enabled":bool,"languages":[...]} as the web
//       context reports them (handled by the shell itself)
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

// A document-start script for traced runs (--trace-file): marks "main-layout" when the page shows
// its main layout (the views' navigation beside the main area), and "main-layout-painted" once the
// frame after it has been drawn.
std::string_view ready_probe_script();

class TestControls {
 public:
  explicit TestControls(std::optional<std::filesystem::path> trace_file);

  std::unique_ptr<DialogComponent> dialogs();
  std::unique_ptr<OpenerComponent> opener();

  // Answers one test request of the channel.
  Reply handle(std::string_view action, const Json& request);

  // Records a navigation or a download that the window refused.
  void record_refused(const std::string& uri);
  // Records how a download ended.
  void record_download(const std::string& name, const std::string& outcome, const std::optional<std::string>& path);

  // Appends "<CLOCK_MONOTONIC nanoseconds> <label>" to the trace file, when there is one.
  void trace(std::string_view label);
  bool tracing() const { return trace_file_.has_value(); }

 private:
  friend class TestDialogs;
  friend class TestOpener;

  std::optional<std::filesystem::path> trace_file_;
  std::mutex mutex_;
  std::optional<std::string> folder_answer_;
  bool confirm_answer_ = false;
  std::optional<SaveChoice> save_answer_;
  std::optional<std::string> open_answer_;
  Json save_dialogs_ = Json::array();
  Json open_dialogs_ = Json::array();
  std::vector<std::string> failures_;
  Json downloads_ = Json::array();
  std::vector<std::string> folder_picks_;
  std::vector<std::string> opened_;
  std::vector<std::string> alerts_;
  std::vector<std::string> confirms_;
  std::vector<std::string> refused_;
};

}  // namespace kivo::shell
