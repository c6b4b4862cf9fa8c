/*
 * Carries files between the page and the disk. A download becomes a Transfer attached to the
 * WebKit object; its signals ask for a path, note the first error and finally commit or discard
 * the partial file. File inputs are answered in two ways, by a WebKit chooser request or by a
 * reply holding the file's content in base64. Dialog answers and file reads arrive later on the
 * main loop, so what they need is kept alive by a held reference or a heap object until then.
 */
#include "app/downloads.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

#include "app/download_logic.hpp"
#include "app/shell_logic.hpp"
#include "app/test_controls.hpp"
#include "platform/host_platform.hpp"

namespace kivo::shell {

namespace fs = std::filesystem;

namespace {

// One download the page started, from the save dialog to its end.
struct Transfer {
  // Borrowed from the PageTransfers that started the download, which must outlive it.
  DialogComponent* dialogs = nullptr;
  // Null when nothing records outcomes.
  TestControls* test = nullptr;
  std::string name;                 // the suggested name, for messages before a path is chosen
  std::optional<fs::path> target;   // the chosen file
  // Set only once the file has been created, so a value here means there may be something to
  // remove.
  std::optional<fs::path> partial;  // where WebKit writes meanwhile
  bool replace = false;
  bool cancelled = false;              // the user cancelled the save dialog
  std::optional<std::string> failure;  // what went wrong, told to the user at the end

  // Messages name the file the user chose once there is one, and the page's suggestion before
  // that.
  std::string shown_name() const { return target ? target->filename().string() : name; }
};

constexpr const char* kTransferKey = "kivo-transfer";

// stat follows links, so a link to a folder counts as a folder.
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

// Ends in one of three ways: cancelled, failed, or with a destination set so that the bytes can
// flow. In the first two the reason is stored before webkit_download_cancel, because cancelling
// raises "failed" and download_failed must find the reason already there.
void chosen(WebKitDownload* download, Transfer& transfer, std::optional<SaveChoice> choice) {
  if (!choice) {
    transfer.cancelled = true;
    webkit_download_cancel(download);
    return;
  }
  transfer.target = fs::path(choice->path);
  transfer.replace = choice->replace;
  std::string pattern = partial_file_template(*transfer.target).string();
  // mkstemps writes the unique name into its argument, so it needs a writable, null-terminated
  // copy of the template.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd = ::mkstemps(buffer.data(), 5);  // 5: ".part"
  if (fd < 0) {
    transfer.failure = download_failure_message(transfer.shown_name(), std::strerror(errno));
    webkit_download_cancel(download);
    return;
  }
  ::close(fd);
  // The buffer now holds the real name in place of the XXXXXX template.
  transfer.partial = fs::path(buffer.data());
  // The partial file was made above to hold its unique name; WebKit writes over it.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, transfer.partial->c_str());
}

// Starts the save dialog and leaves the destination open; chosen supplies it or cancels once the
// user answers. The reference taken below also keeps the Transfer alive, since it is freed
// together with the download.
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
  // TRUE tells WebKit that the destination is being handled here, though it is set later.
  return TRUE;
}

// Only notes the reason; WebKit emits "finished" after "failed", and download_finished does the
// reporting and cleaning up.
void download_failed(WebKitDownload*, GError* error, gpointer data) {
  auto* transfer = static_cast<Transfer*>(data);
  // The first cause wins. After a cancel the error merely says that the download was cancelled,
  // which would hide the real reason or report the user's own choice as a failure.
  if (transfer->cancelled || transfer->failure) return;
  transfer->failure = download_failure_message(transfer->shown_name(),
                                               error != nullptr ? error->message : "the download failed");
}

// Runs at the end of accepted downloads whatever their result, and settles it once: commit when
// nothing went wrong and both paths are known, otherwise discard. A failing commit sets failure,
// so the block after it also handles that case.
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
    // Reached when the download ends with no error noted and no partial file or target to commit.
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
    // "saved" is left standing only by the commit branch, which requires a target, so the
    // dereference holds.
    if (outcome == "saved") path = transfer->target->string();
    transfer->test->record_download(transfer->name, outcome, path);
  }
}

// Files larger than this are not handed to the page (the interface reads notes and backups).
constexpr goffset kLargestPageFile = 64 * 1024 * 1024;

// What an asynchronous read needs when it completes, since choose_for_page's callback has returned
// by then.
struct Loading {
  DialogComponent* dialogs;
  std::function<void(Reply)> done;
  std::string name;
  std::string type;
  gint64 modified_ms = 0;
};

// Completes the read begun in choose_for_page and calls done exactly once, with an error text or
// the file object.
void loaded(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back ownership released at the start of the read, so both exits free it.
  std::unique_ptr<Loading> loading(static_cast<Loading*>(data));
  char* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_load_contents_finish(G_FILE(source), result, &contents, &length, nullptr, &error)) {
    std::string message = "“" + loading->name + "” could not be read: " +
                          (error != nullptr ? error->message : "unknown error");
    g_clear_error(&error);
    loading->dialogs->report_failure(message);
    loading->done(std::unexpected(message));
    return;
  }
  // JSON text cannot carry arbitrary bytes, so the content goes as base64, which turns 3 bytes
  // into 4 characters.
  char* encoded = g_base64_encode(reinterpret_cast<const guchar*>(contents), length);
  g_free(contents);
  Json file = Json::object();
  file["name"] = loading->name;
  file["type"] = loading->type;
  file["lastModified"] = loading->modified_ms;
  file["data"] = std::string(encoded);
  g_free(encoded);
  loading->done(std::move(file));
}

}  // namespace

// Answers the page with null on cancel, an error text when the file is unsuitable or unreadable,
// or an object with its content. The dialog's answer checks the file and guesses its type, then
// the read continues in loaded.
void PageTransfers::choose_for_page(const std::string& accept, std::function<void(Reply)> done) {
  AcceptList list = parse_accept_list(accept);
  // The callback captures this pointer instead of the PageTransfers, so only the dialog component
  // has to live until the user answers.
  DialogComponent* dialogs = &dialogs_;
  dialogs_.choose_open_file(OpenRequest{list.mime_types, list.extensions},
                            [dialogs, done = std::move(done)](std::optional<std::string> path) {
    if (!path) {
      done(Json(nullptr));
      return;
    }
    auto loading = std::make_unique<Loading>(Loading{dialogs, done, fs::path(*path).filename().string(), "", 0});
    struct stat info {};
    // A link to a regular file passes because stat follows it; folders and devices do not. A file
    // of exactly 64 MiB is accepted, one byte more is refused.
    if (::stat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kLargestPageFile) {
      std::string reason = ::stat(path->c_str(), &info) != 0 ? std::strerror(errno)
                           : !S_ISREG(info.st_mode)          ? "It is not a regular file."
                                                             : "It is larger than 64 MiB.";
      std::string message = "“" + loading->name + "” could not be read: " + reason;
      dialogs->report_failure(message);
      done(std::unexpected(message));
      return;
    }
    // JavaScript counts file times in milliseconds: 12 s and 345678901 ns give 12000 + 345 =
    // 12345.
    loading->modified_ms = static_cast<gint64>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    gboolean uncertain = FALSE;
    // No content is passed, so the guess rests on the name alone. An uncertain guess leaves the
    // type empty.
    char* content_type = g_content_type_guess(path->c_str(), nullptr, 0, &uncertain);
    if (char* mime = content_type != nullptr && !uncertain ? g_content_type_get_mime_type(content_type) : nullptr) {
      loading->type = mime;
      g_free(mime);
    }
    g_free(content_type);
    GFile* file = g_file_new_for_path(path->c_str());
    // Read off the main loop's back: the page and the other commands keep running meanwhile.
    g_file_load_contents_async(file, nullptr, loaded, loading.release());
    g_object_unref(file);
  });
}

// The signal keeps a plain pointer to this object, so it must live as long as the context can emit
// downloads.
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
                     // TRUE marks the request as handled, so WebKit does not open its own chooser
                     // as well.
                     return TRUE;
                   }),
                   this);
}

// Refuses or adopts a new download. A missing URI becomes empty text and is refused. A refused
// download gets no Transfer and no handlers, so its cancellation shows no dialog.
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
  // Ties the Transfer's lifetime to the download: the handlers below use the raw pointer, and it
  // is deleted when the download object goes.
  g_object_set_data_full(G_OBJECT(download), kTransferKey, transfer,
                         +[](gpointer data) { delete static_cast<Transfer*>(data); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), transfer);
  g_signal_connect(download, "failed", G_CALLBACK(download_failed), transfer);
  g_signal_connect(download, "finished", G_CALLBACK(download_finished), transfer);
}

void PageTransfers::choose_file(WebKitFileChooserRequest* request) {
  OpenRequest asked;
  // WebKit passes on only the media types of the accept list.
  if (const gchar* const* types = webkit_file_chooser_request_get_mime_types(request)) {
    // The array ends with a null entry. Extensions stay empty here, so the dialog filters by media
    // type alone.
    for (int i = 0; types[i] != nullptr; ++i) asked.mime_types.emplace_back(types[i]);
  }
  // Held until the dialog answers; an unanswered request would leave the input waiting forever.
  g_object_ref(request);
  dialogs_.choose_open_file(asked, [request](std::optional<std::string> path) {
    if (path) {
      std::string argument = file_chooser_argument(*path);
      // WebKit expects a null-terminated array; the escaped text must stay alive until the call
      // below returns.
      const gchar* files[] = {argument.c_str(), nullptr};
      webkit_file_chooser_request_select_files(request, files);
    } else {
      webkit_file_chooser_request_cancel(request);
    }
    g_object_unref(request);
  });
}

}  // namespace kivo::shell
