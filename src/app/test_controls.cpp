/*
 * Answers dialog and opener requests from stored settings, and lets a test change those settings
 * and read back what was asked. TestDialogs and TestOpener keep no state of their own: both work
 * on the fields of one TestControls, under its mutex_. Each dialog call notes the request, copies
 * the current answer and posts the callback to the main loop, so a test has to set an answer
 * before the dialog is requested. The probe script and handle meet in the "mark" action, which
 * ends in trace.
 */
#include "app/test_controls.hpp"

#include <time.h>

#include <fstream>
#include <functional>

#include "platform/main_loop.hpp"

namespace kivo::shell {

// Holds a plain reference, so the TestControls that made it must outlive it. It reaches the
// private answers and records through the friend declaration.
class TestDialogs final : public DialogComponent {
 public:
  explicit TestDialogs(TestControls& controls) : controls_(controls) {}

  void pick_folder(const std::string& title,
                   std::function<void(std::optional<std::string>)> done) override {
    std::optional<std::string> answer;
    {
      std::lock_guard lock(controls_.mutex_);
      controls_.folder_picks_.push_back(title);
      answer = controls_.folder_answer_;
    }
    // Posted once the lock is released: mutex_ is not recursive, so a callback that asked for
    // another dialog while it was held would block on itself. The lambda carries its own copy of
    // the answer, so a later set_folder_answer does not alter a pick already under way.
    post_to_main_loop([done = std::move(done), answer] { done(answer); });
  }

  void choose_save_path(const SaveRequest& request,
                        std::function<void(std::optional<SaveChoice>)> done) override {
    std::optional<SaveChoice> answer;
    {
      std::lock_guard lock(controls_.mutex_);
      Json asked = Json::object();
      asked["suggestedName"] = request.suggested_name;
      // A request without a folder is recorded with an explicit null, so the key is present in
      // each entry.
      asked["folder"] = request.folder ? Json(*request.folder) : Json(nullptr);
      controls_.save_dialogs_.push_back(std::move(asked));
      // The answer is read, not used up: two save dialogs in a row get the same choice until
      // set_save_answer changes it.
      answer = controls_.save_answer_;
    }
    post_to_main_loop([done = std::move(done), answer] { done(answer); });
  }

  void choose_open_file(const OpenRequest& request,
                        std::function<void(std::optional<std::string>)> done) override {
    std::optional<std::string> answer;
    {
      std::lock_guard lock(controls_.mutex_);
      Json asked = Json::object();
      asked["mimeTypes"] = request.mime_types;
      asked["extensions"] = request.extensions;
      controls_.open_dialogs_.push_back(std::move(asked));
      answer = controls_.open_answer_;
    }
    post_to_main_loop([done = std::move(done), answer] { done(answer); });
  }

  void report_failure(const std::string& message) override {
    std::lock_guard lock(controls_.mutex_);
    controls_.failures_.push_back(message);
  }

  void alert(const std::string& message) override {
    std::lock_guard lock(controls_.mutex_);
    controls_.alerts_.push_back(message);
  }

  void confirm(const std::string& message, std::function<void(bool)> done) override {
    bool answer;
    {
      std::lock_guard lock(controls_.mutex_);
      controls_.confirms_.push_back(message);
      // This is false until a test sets it, so an unprepared confirm counts as declined.
      answer = controls_.confirm_answer_;
    }
    post_to_main_loop([done = std::move(done), answer] { done(answer); });
  }

 private:
  TestControls& controls_;
};

class TestOpener final : public OpenerComponent {
 public:
  explicit TestOpener(TestControls& controls) : controls_(controls) {}

  Status open(const std::string& target) override {
    std::lock_guard lock(controls_.mutex_);
    controls_.opened_.push_back(target);
    return {};
  }

 private:
  TestControls& controls_;
};

std::string_view ready_probe_script() {
  // Without the message channel the script stops before marking anything. It observes the document
  // because #root may not exist yet at document start. The layout counts as shown with either the
  // navigation or the "Show sidebar" control, so a collapsed sidebar passes too. Disconnecting the
  // observer keeps "main-layout" to a single mark. A requestAnimationFrame callback runs before
  // its frame is painted, so the last mark goes through a MessageChannel, whose message is handled
  // as a later task.
  static constexpr std::string_view script = R"JS((() => {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.kivo;
  if (!channel) return;
  const mark = (label) =>
    channel.postMessage(JSON.stringify({ kind: "test", action: "mark", label })).catch(() => {});
  const shown = () =>
    document.querySelector("#root main") !== null &&
    document.querySelector('#root nav[aria-label="Views"], #root [aria-label="Show sidebar"]') !== null;
  mark("document-start");
  let rendered = false;
  document.addEventListener("DOMContentLoaded", () => mark("dom-content-loaded"));
  const observer = new MutationObserver(() => {
    if (!rendered && document.querySelector("#root > *") !== null) {
      rendered = true;
      mark("first-render");
    }
    if (!shown()) return;
    observer.disconnect();
    mark("main-layout");
    requestAnimationFrame(() => {
      const after = new MessageChannel();
      after.port1.onmessage = () => mark("main-layout-painted");
      after.port2.postMessage(0);
    });
  });
  observer.observe(document, { childList: true, subtree: true });
})();)JS";
  return script;
}

TestControls::TestControls(std::optional<std::filesystem::path> trace_file)
    : trace_file_(std::move(trace_file)) {}

std::unique_ptr<DialogComponent> TestControls::dialogs() { return std::make_unique<TestDialogs>(*this); }

std::unique_ptr<OpenerComponent> TestControls::opener() { return std::make_unique<TestOpener>(*this); }

Reply TestControls::handle(std::string_view action, const Json& request) {
  // Handled before the lock is taken: trace uses only trace_file_, so writing the file does not
  // hold up dialogs waiting for mutex_.
  if (action == "mark") {
    auto label = request.find("label");
    if (label == request.end() || !label->is_string()) {
      return std::unexpected(std::string("label must be a string."));
    }
    trace("mark " + label->get<std::string>());
    return Json(nullptr);
  }
  std::lock_guard lock(mutex_);
  if (action == "set_folder_answer") {
    auto path = request.find("path");
    // A missing path means the same as null: the picker then answers with no folder, as if
    // cancelled.
    if (path == request.end() || path->is_null()) {
      folder_answer_.reset();
    } else if (path->is_string()) {
      folder_answer_ = path->get<std::string>();
    } else {
      return std::unexpected(std::string("path must be a string or null."));
    }
    return Json(nullptr);
  }
  if (action == "set_confirm_answer") {
    auto answer = request.find("answer");
    if (answer == request.end() || !answer->is_boolean()) {
      return std::unexpected(std::string("answer must be a boolean."));
    }
    confirm_answer_ = answer->get<bool>();
    return Json(nullptr);
  }
  if (action == "set_save_answer" || action == "set_open_answer") {
    auto path = request.find("path");
    std::optional<std::string> chosen;
    if (path != request.end() && path->is_string()) {
      chosen = path->get<std::string>();
    } else if (path != request.end() && !path->is_null()) {
      return std::unexpected(std::string("path must be a string or null."));
    }
    if (action == "set_open_answer") {
      open_answer_ = chosen;
      return Json(nullptr);
    }
    // Checked before save_answer_ is touched, so a request with a bad replace leaves the earlier
    // answer in place.
    auto replace = request.find("replace");
    if (replace != request.end() && !replace->is_boolean()) {
      return std::unexpected(std::string("replace must be a boolean."));
    }
    // Cleared first so that a null or missing path ends as a cancelled dialog instead of keeping
    // the previous choice. For example, path "/tmp/a.txt" without replace stores that path with
    // false.
    save_answer_.reset();
    if (chosen) save_answer_ = SaveChoice{*chosen, replace != request.end() && replace->get<bool>()};
    return Json(nullptr);
  }
  if (action == "records") {
    // Copies the lists without clearing them, so records add up over the run and a test that wants
    // only new entries must compare with an earlier reply.
    Json records = Json::object();
    records["folderPicks"] = folder_picks_;
    records["opened"] = opened_;
    records["alerts"] = alerts_;
    records["confirms"] = confirms_;
    records["refused"] = refused_;
    records["saveDialogs"] = save_dialogs_;
    records["openDialogs"] = open_dialogs_;
    records["failures"] = failures_;
    records["downloads"] = downloads_;
    return records;
  }
  if (action == "payload") {
    auto size = request.find("size");
    // The type is checked before the value is read, so -1, 1.5 and "8" are refused. The limit is
    // 64 * 1048576 = 67108864 bytes and is itself allowed; 0 gives an empty string.
    if (size == request.end() || !size->is_number_unsigned() || size->get<std::size_t>() > (64u << 20)) {
      return std::unexpected(std::string("size must be a whole number up to 64 MiB."));
    }
    return Json(std::string(size->get<std::size_t>(), 'x'));
  }
  return std::unexpected("Unknown test action: " + std::string(action));
}

void TestControls::record_refused(const std::string& uri) {
  std::lock_guard lock(mutex_);
  refused_.push_back(uri);
}

void TestControls::record_download(const std::string& name, const std::string& outcome,
                                   const std::optional<std::string>& path) {
  std::lock_guard lock(mutex_);
  Json entry = Json::object();
  entry["name"] = name;
  entry["outcome"] = outcome;
  entry["path"] = path ? Json(*path) : Json(nullptr);
  downloads_.push_back(std::move(entry));
}

void TestControls::trace(std::string_view label) {
  if (!trace_file_) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Seconds are widened before multiplying so the product is computed in 64 bits: 12 s and 345 ns
  // become 12000000345.
  long long nanoseconds = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
  // Opened in append mode for each mark and closed on return, so earlier lines are kept and each
  // line is handed to the system before the next step runs.
  std::ofstream out(*trace_file_, std::ios::app);
  out << nanoseconds << ' ' << label << '\n';
}

}  // namespace kivo::shell
