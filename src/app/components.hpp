#pragma once
// The shell's native components: the dialog component (folder picker, save and open dialogs for
// the page's downloads and file inputs, failure messages, the page's alert and confirm) and the
// opener. Both run on the main thread only. The test mode replaces them with
// TestControls' versions, which answer from test settings and record what they were asked.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "platform/error.hpp"

namespace kivo::shell {

// What the save dialog is asked: the name it suggests and the folder it opens in (none: the
// dialog's own choice).
struct SaveRequest {
  std::string suggested_name;
  std::optional<std::string> folder;
};

// The save dialog's answer: the absolute path chosen, and whether the user agreed to replace the
// file that exists there (the dialog asks before it answers with an existing file).
struct SaveChoice {
  std::string path;
  bool replace = false;
};

// What the open dialog is asked: the media types and file-name extensions (".md") it shows, a
// file matching either; both empty: every file. One file is chosen.
struct OpenRequest {
  std::vector<std::string> mime_types;
  std::vector<std::string> extensions;
};

class DialogComponent {
 public:
  virtual ~DialogComponent() = default;
  // Shows the folder picker without blocking the main loop; `done` gets the chosen absolute path,
  // or nothing when the user cancels.
  virtual void pick_folder(const std::string& title,
                           std::function<void(std::optional<std::string>)> done) = 0;
  // Shows the save dialog without blocking the main loop; `done` gets the choice, or nothing when
  // the user cancels.
  virtual void choose_save_path(const SaveRequest& request,
                                std::function<void(std::optional<SaveChoice>)> done) = 0;
  // Shows the open dialog without blocking the main loop; `done` gets the chosen file's absolute
  // path, or nothing when the user cancels.
  virtual void choose_open_file(const OpenRequest& request,
                                std::function<void(std::optional<std::string>)> done) = 0;
  // Tells the user that something they asked for failed, and returns at once.
  virtual void report_failure(const std::string& message) = 0;
  // Shows a message and returns at once.
  virtual void alert(const std::string& message) = 0;
  // Asks the user; `done` gets true for OK, false for Cancel or closing the dialog.
  virtual void confirm(const std::string& message, std::function<void(bool)> done) = 0;
};

class OpenerComponent {
 public:
  virtual ~OpenerComponent() = default;
  // Opens an absolute folder or file path, or a URI, with the system's default handler, without
  // waiting for it. Fails when the target cannot be turned into a URI.
  virtual Status open(const std::string& path_or_uri) = 0;
};

// The window the native dialogs belong to (may be null before the window exists).
using ParentWindow = std::function<GtkWindow*()>;

std::unique_ptr<DialogComponent> make_native_dialogs(ParentWindow parent);
std::unique_ptr<OpenerComponent> make_native_opener(ParentWindow parent);

}  // namespace kivo::shell
