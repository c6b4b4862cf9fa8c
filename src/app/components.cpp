/*
 * Puts up GTK dialogs and hands targets to the desktop's default applications without blocking the
 * main loop. File choosers are configured per request, then share one helper that shows them and
 * turns the response into an optional path; message boxes share another helper and are destroyed
 * on response. Answers come back through callbacks kept on the heap until the dialog responds. The
 * parent window is looked up when a dialog is built, so these components can exist before the
 * window does.
 */
#include "app/components.hpp"

#include <sys/stat.h>

#include <iostream>

#include "app/download_logic.hpp"
#include "app/shell_logic.hpp"

namespace kivo::shell {

namespace {

// Shows a native file chooser and answers the chosen file's path, or nothing when it was cancelled.
// Shown, not run: a nested main loop would stop every other command and event meanwhile.
void show_file_chooser(GtkFileChooserNative* chooser, std::function<void(std::optional<std::string>)> done) {
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // The signal handler is a plain C function and cannot capture, so the callback travels as a heap
  // pointer in the signal's data and is deleted after the response.
  auto* held = new std::function<void(std::optional<std::string>)>(std::move(done));
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
    auto* callback = static_cast<std::function<void(std::optional<std::string>)>*>(data);
    std::optional<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
      // The name is newly allocated and must be freed; a null name leaves the answer empty, the
      // same as cancelling.
      if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
        chosen = name;
        g_free(name);
      }
    }
    (*callback)(std::move(chosen));
    // The callback has run, so its heap copy can go. GTK keeps no owning reference to a native
    // chooser, so the one from its creation is dropped here; otherwise the dialog would leak.
    delete callback;
    g_object_unref(dialog);
  }), held);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

class NativeDialogs final : public DialogComponent {
 public:
  explicit NativeDialogs(ParentWindow parent) : parent_(std::move(parent)) {}

  void pick_folder(const std::string& title,
                   std::function<void(std::optional<std::string>)> done) override {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.c_str(), parent_(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
    show_file_chooser(chooser, std::move(done));
  }

  void choose_save_path(const SaveRequest& request,
                        std::function<void(std::optional<SaveChoice>)> done) override {
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new("Save File", parent_(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    // The dialog itself asks before it answers with an existing file.
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    // The answer is passed on as a file system path, so places without one are left out.
    gtk_file_chooser_set_local_only(files, TRUE);
    if (request.folder) gtk_file_chooser_set_current_folder(files, request.folder->c_str());
    gtk_file_chooser_set_current_name(files, request.suggested_name.c_str());
    show_file_chooser(chooser, [done = std::move(done)](std::optional<std::string> name) {
      if (!name) return done(std::nullopt);
      // The dialog confirmed replacing when it answers with a name that exists.
      struct stat existing;
      SaveChoice chosen;
      chosen.path = *name;
      // The answer does not say whether the dialog asked, so the name is looked up on disk. lstat
      // judges the name itself and does not follow a link.
      chosen.replace = ::lstat(name->c_str(), &existing) == 0;
      done(std::move(chosen));
    });
  }

  void choose_open_file(const OpenRequest& request,
                        std::function<void(std::optional<std::string>)> done) override {
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new("Open File", parent_(), GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(files, FALSE);
    gtk_file_chooser_set_local_only(files, TRUE);
    if (!request.mime_types.empty() || !request.extensions.empty()) {
      GtkFileFilter* accepted = gtk_file_filter_new();
      gtk_file_filter_set_name(accepted, "Supported files");
      for (const std::string& type : request.mime_types) gtk_file_filter_add_mime_type(accepted, type.c_str());
      for (const std::string& extension : request.extensions) {
        gtk_file_filter_add_pattern(accepted, extension_pattern(extension).c_str());
      }
      gtk_file_chooser_add_filter(files, accepted);  // takes the filter
    }
    show_file_chooser(chooser, std::move(done));
  }

  void report_failure(const std::string& message) override {
    GtkWidget* dialog = make(GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, message);
    // The signal passes the dialog as first argument, which is the one gtk_widget_destroy takes,
    // so any response removes the box.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
  }

  void alert(const std::string& message) override {
    GtkWidget* dialog = make(GTK_MESSAGE_INFO, GTK_BUTTONS_OK, message);
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
  }

  // Cancel and closing the box arrive as response codes other than OK, so both give false. The
  // callback runs while the box still exists; the box is destroyed afterwards.
  void confirm(const std::string& message, std::function<void(bool)> done) override {
    GtkWidget* dialog = make(GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, message);
    auto* held = new std::function<void(bool)>(std::move(done));
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, int response, gpointer data) {
      auto* callback = static_cast<std::function<void(bool)>*>(data);
      (*callback)(response == GTK_RESPONSE_OK);
      delete callback;
      gtk_widget_destroy(GTK_WIDGET(self));
    }), held);
    gtk_widget_show(dialog);
  }

 private:
  // Builds the box without showing it, so callers can connect their response handler first. The
  // message goes through "%s" so that a percent sign, as in "50% done", is printed and not read as
  // a format directive.
  GtkWidget* make(GtkMessageType type, GtkButtonsType buttons, const std::string& message) {
    GtkWidget* dialog = gtk_message_dialog_new(
        parent_(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        type, buttons, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(kProductName).c_str());
    return dialog;
  }

  ParentWindow parent_;
};

class NativeOpener final : public OpenerComponent {
 public:
  explicit NativeOpener(ParentWindow parent) : parent_(std::move(parent)) {}

  // Turns the target into a URI, then requests the launch and returns. The path "/tmp/a b" becomes
  // a file URI ending in "a%20b"; text with a scheme passes unchanged; "notes/a.md" has neither
  // and gives InvalidInput. Success means the launch was requested, not that an application
  // opened.
  Status open(const std::string& target) override {
    std::string uri;
    if (!target.empty() && target.front() == '/') {
      GError* error = nullptr;
      char* converted = g_filename_to_uri(target.c_str(), nullptr, &error);
      if (converted == nullptr) {
        std::string text = error != nullptr ? error->message : "The path cannot be opened.";
        g_clear_error(&error);
        return fail(ErrorKind::InvalidInput, text);
      }
      uri = converted;
      g_free(converted);
    } else {
      char* scheme = g_uri_parse_scheme(target.c_str());
      if (scheme == nullptr) return fail(ErrorKind::InvalidInput, "Only absolute paths and URIs can be opened.");
      g_free(scheme);
      uri = target;
    }
    GdkDisplay* display = gdk_display_get_default();
    GAppLaunchContext* launch =
        display != nullptr ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : nullptr;
    // The launch finishes after this function has returned, so the callback gets its own heap copy
    // of the URI and deletes it.
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), launch, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
          auto* opened = static_cast<std::string*>(data);
          GError* error = nullptr;
          if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
            // The caller returned long ago: the failure can only be logged.
            std::cerr << "kivo-daily: cannot open " << *opened << ": "
                      << (error != nullptr ? error->message : "unknown error") << "\n";
            g_clear_error(&error);
          }
          delete opened;
        },
        new std::string(uri));
    if (launch != nullptr) g_object_unref(launch);
    return {};
  }

 private:
  ParentWindow parent_;
};

}  // namespace

std::unique_ptr<DialogComponent> make_native_dialogs(ParentWindow parent) {
  return std::make_unique<NativeDialogs>(std::move(parent));
}

std::unique_ptr<OpenerComponent> make_native_opener(ParentWindow parent) {
  return std::make_unique<NativeOpener>(std::move(parent));
}

}  // namespace kivo::shell
