#include "app/downloads.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <vector>

#include "app/download_logic.hpp"
#include "app/shell_logic.hpp"
#include "app/test_controls.hpp"

namespace kivo::shell {

namespace fs = std::filesystem;

namespace {

// One download the page started, from the save dialog to its end.
struct Transfer {
  DialogComponent* dialogs = nullptr;
  TestControls* test = nullptr;
  std::string name;                 // the suggested name, for messages before a path is chosen
  std::optional<fs::path> target;   // the chosen file
  std::optional<fs::path> partial;  // where WebKit writes meanwhile
  bool replace = false;
  bool cancelled = false;              // the user cancelled the save dialog
  std::optional<std::string> failure;  // what went wrong, told to the user at the end

  std::string shown_name() const { return target ? target->filename().string() : name; }
};

constexpr const char* kTransferKey = "kivo-transfer";

bool is_folder(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<fs::path> start_folder() {
  // GLib reads the user's folder settings (user-dirs.dirs), as xdg-user-dir does.
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::optional<fs::path> downloads;
  if (configured != nullptr) downloads = fs::path(configured);
  std::optional<fs::path> home;
  if (auto found = home_directory()) home = *found;
  return download_start_folder(downloads, home, is_folder);
}

void chosen(WebKitDownload* download, Transfer& transfer, std::optional<SaveChoice> choice) {
  if (!choice) {
    transfer.cancelled = true;
    webkit_download_cancel(download);
    return;
  }
  transfer.target = fs::path(choice->path);
  transfer.replace = choice->replace;
  std::string pattern = partial_file_template(*transfer.target).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd = ::mkstemps(buffer.data(), 5);  // 5: ".part"
  if (fd < 0) {
    transfer.failure = download_failure_message(transfer.shown_name(), std::strerror(errno));
    webkit_download_cancel(download);
    return;
  }
  ::close(fd);
  transfer.partial = fs::path(buffer.data());
  // The partial file was made above to hold its unique name; WebKit writes over it.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, transfer.partial->c_str());
}

gboolean decide_destination(WebKitDownload* download, const char* suggested, gpointer data) {
  auto* transfer = static_cast<Transfer*>(data);
  transfer->name = suggested_file_name(suggested != nullptr ? suggested : "");
  SaveRequest request{transfer->name, std::nullopt};
  if (auto folder = start_folder()) request.folder = folder->string();
  // Held until the dialog answers; the download waits meanwhile, the page does not.
  g_object_ref(download);
  transfer->dialogs->choose_save_path(request, [download, transfer](std::optional<SaveChoice> choice) {
    chosen(download, *transfer, std::move(choice));
    g_object_unref(download);
  });
  return TRUE;
}

void download_failed(WebKitDownload*, GError* error, gpointer data) {
  auto* transfer = static_cast<Transfer*>(data);
  if (transfer->cancelled || transfer->failure) return;
  transfer->failure = download_failure_message(transfer->shown_name(),
                                               error != nullptr ? error->message : "the download failed");
}

void download_finished(WebKitDownload*, gpointer data) {
  auto* transfer = static_cast<Transfer*>(data);
  std::string outcome = "saved";
  if (transfer->cancelled) {
    outcome = "cancelled";
  } else if (!transfer->failure && transfer->partial && transfer->target) {
    if (auto committed = commit_download(*transfer->partial, *transfer->target, transfer->replace); !committed) {
      transfer->failure = download_failure_message(transfer->shown_name(), committed.error().message);
    }
  } else if (!transfer->failure) {
    transfer->failure = download_failure_message(transfer->shown_name(), "the download ended before it was saved");
  }
  if (transfer->failure) {
    outcome = "failed";
    // Never a half file: whatever arrived under the partial name goes.
    if (transfer->partial) ::unlink(transfer->partial->c_str());
    transfer->dialogs->report_failure(*transfer->failure);
  } else if (transfer->cancelled && transfer->partial) {
    ::unlink(transfer->partial->c_str());
  }
  if (transfer->test != nullptr) {
    std::optional<std::string> path;
    if (outcome == "saved") path = transfer->target->string();
    transfer->test->record_download(transfer->name, outcome, path);
  }
}

}  // namespace

void PageTransfers::watch_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer self) {
                     static_cast<PageTransfers*>(self)->started(download);
                   }),
                   this);
}

void PageTransfers::watch_file_inputs(WebKitWebView* view) {
  g_signal_connect(view, "run-file-chooser",
                   G_CALLBACK(+[](WebKitWebView*, WebKitFileChooserRequest* request, gpointer self) -> gboolean {
                     static_cast<PageTransfers*>(self)->choose_file(request);
                     return TRUE;
                   }),
                   this);
}

void PageTransfers::started(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* raw = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  std::string uri = raw != nullptr ? raw : "";
  if (!is_page_download(uri)) {
    // Nothing leaves the window but what the page made itself.
    std::cerr << "kivo-daily: refused a download of " << uri << "\n";
    if (test_ != nullptr) {
      test_->record_refused(uri);
      test_->record_download("", "refused", std::nullopt);
    }
    webkit_download_cancel(download);
    return;
  }
  auto* transfer = new Transfer{&dialogs_, test_};
  g_object_set_data_full(G_OBJECT(download), kTransferKey, transfer,
                         +[](gpointer data) { delete static_cast<Transfer*>(data); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), transfer);
  g_signal_connect(download, "failed", G_CALLBACK(download_failed), transfer);
  g_signal_connect(download, "finished", G_CALLBACK(download_finished), transfer);
}

void PageTransfers::choose_file(WebKitFileChooserRequest* request) {
  OpenRequest asked;
  if (const gchar* const* types = webkit_file_chooser_request_get_mime_types(request)) {
    for (int i = 0; types[i] != nullptr; ++i) asked.mime_types.emplace_back(types[i]);
  }
  // Held until the dialog answers; an unanswered request would leave the input waiting forever.
  g_object_ref(request);
  dialogs_.choose_open_file(asked, [request](std::optional<std::string> path) {
    if (path) {
      std::string argument = file_chooser_argument(*path);
      const gchar* files[] = {argument.c_str(), nullptr};
      webkit_file_chooser_request_select_files(request, files);
    } else {
      webkit_file_chooser_request_cancel(request);
    }
    g_object_unref(request);
  });
}

}  // namespace kivo::shell
