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

namespace kivo::shell {

class TestControls;

class PageTransfers {
 public:
  // `dialogs` and `test` (null outside the test mode) outlive this object.
  PageTransfers(DialogComponent& dialogs, TestControls* test) : dialogs_(dialogs), test_(test) {}

  // Takes over every download the context starts.
  void watch_downloads(WebKitWebContext* context);
  // Answers the view's file inputs with the open dialog.
  void watch_file_inputs(WebKitWebView* view);

 private:
  void started(WebKitDownload* download);
  void choose_file(WebKitFileChooserRequest* request);

  DialogComponent& dialogs_;
  TestControls* test_;
};

}  // namespace kivo::shell
