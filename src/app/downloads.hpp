#pragma once
// What the page may take out of the window and bring into it: downloads of files the page made
// itself, saved where the user chooses in the save dialog, and files the user picks for the page's
// file inputs in the open dialog. Main thread only.
//
// A download is written under a hidden partial name beside the chosen file and takes the chosen
// name only once it is complete and on disk; cancelling saves nothing, a failure removes the
// partial file and is told to the user with the system's reason. The page keeps running while a
// dialog is open.
#include <functional>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "app/components.hpp"
#include "commands/command_table.hpp"

namespace kivo::shell {

class TestControls;

class PageTransfers {
 public:
  // `dialogs` and `test` (null outside the test mode) outlive this object.
  PageTransfers(DialogComponent& dialogs, TestControls* test) : dialogs_(dialogs), test_(test) {}

  // Takes over every download the context starts.
  void watch_downloads(WebKitWebContext* context);
  // Answers the view's file inputs with the open dialog (pickers the page script does not reach,
  // such as showPicker()).
  void watch_file_inputs(WebKitWebView* view);
  // Answers a file input's click (see file_input_script): the open dialog filtered by `accept`;
  // `done` gets {"name", "type", "lastModified", "data" (base64)} of the chosen file, null when the
  // user cancels, or the failure text when the file cannot be read (also told to the user).
  void choose_for_page(const std::string& accept, std::function<void(Reply)> done);

 private:
  void started(WebKitDownload* download);
  void choose_file(WebKitFileChooserRequest* request);

  DialogComponent& dialogs_;
  TestControls* test_;
};

}  // namespace kivo::shell
