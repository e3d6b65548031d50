/*
 * Carries out the named requests the page sends to the GTK host and answers each one through its
 * Respond callback. run_facility parses the arguments as a JSON object, tries run_updater first,
 * and then dispatches to app info, file dialogs, the URL opener, reveal, logging, window title or
 * restart. Dialogs, URL launches and the D-Bus reveal finish asynchronously. For each, a heap
 * object (DialogCall, LaunchCall, RevealCall) carries the callback to the completion handler,
 * which answers the page and deletes the object. A path chosen in a save dialog is added to the
 * host's save grants.
 */
#include "facilities.h"

#include <gio/gio.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host.h"
#include "quillo/http_scope.h"
#include "quillo/json_text.h"
#include "quillo/log.h"
#include "quillo/paths.h"
#include "quillo/settings.h"
#include "scheme.h"
#include "updater.h"
#include "app_info.h"

namespace quillo::gtk {

namespace {

using json = nlohmann::json;

// Returns the field's text only when it exists and is a string; a missing field or any other type
// gives an empty string, so callers treat absent and empty alike.
std::string text_arg(const json& args, const char* field) {
  auto it = args.find(field);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "pdf" -> "*.[pP][dD][fF]": the chooser's patterns are case-sensitive.
std::string any_case_pattern(const std::string& extension) {
  if (extension == "*") return "*";
  // Each letter becomes a bracket pair of both cases and other characters stay, so "tar.gz" gives
  // "*.[tT][aA][rR].[gG][zZ]".
  std::string pattern = "*.";
  for (char c : extension) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += g_ascii_tolower(c);
      pattern += g_ascii_toupper(c);
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      continue;  // no globbing smuggled in through an extension
    } else {
      pattern += c;
    }
  }
  return pattern;
}

void add_filters(GtkFileChooser* chooser, const json& args) {
  auto filters = args.find("filters");
  if (filters == args.end() || !filters->is_array()) return;
  // Each object in filters becomes one named filter; non-objects and non-string extensions are
  // skipped, and a filter with no extensions list is still added, with no pattern.
  for (const json& f : *filters) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string name = text_arg(f, "name");
    gtk_file_filter_set_name(filter, name.c_str());
    auto exts = f.find("extensions");
    if (exts != f.end() && exts->is_array()) {
      for (const json& e : *exts) {
        if (e.is_string()) gtk_file_filter_add_pattern(filter, any_case_pattern(e.get<std::string>()).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

// The page's words for the question asked when an extension added to a typed
// name lands on a file that exists; "{name}" stands for the file's name.
struct ReplaceTexts {
  std::string question = "A file named \u201c{name}\u201d already exists. Do you want to replace it?";
  std::string replace = "Replace";
  std::string cancel = "Cancel";
};

// State for one open or save dialog, from showing it until its answer; allocated in file_dialog
// and deleted in finish_dialog once the page has been answered.
struct DialogCall {
  GtkFileChooserNative* dialog = nullptr;
  Host* host = nullptr;
  bool save = false;
  Respond done;
  // The first filter's extensions, lower case: a typed name gets the first.
  std::vector<std::string> extensions;
  ReplaceTexts replace;
  // The path a save would use, with its extension added; kept here so the replace question's
  // answer can return it.
  std::string chosen;
};

// A save dialog's answer is the one place write_file may write to.
void answer_dialog(Host& host, bool save, const char* filename, const Respond& done) {
  // A cancelled dialog answers JSON null; otherwise the page gets the chosen path as a string.
  json answer = nullptr;
  if (filename) {
    answer = std::string(filename);
    if (save) host.save_grants().grant(filename);
  }
  done(Reply::json(json_text(answer)));
}

// Answers the page, queues the dialog's release and frees the call; call must not be used after
// this.
void finish_dialog(DialogCall* call, const char* filename) {
  answer_dialog(*call->host, call->save, filename, call->done);
  // The dialog may still be emitting; let go of it once that is over.
  g_idle_add(
      [](gpointer d) -> gboolean {
        g_object_unref(d);
        return G_SOURCE_REMOVE;
      },
      call->dialog);
  delete call;
}

void on_replace_response(GtkDialog* question, gint response, gpointer data) {
  auto* call = static_cast<DialogCall*>(data);
  // Accepting answers with the extended path; any other response, including closing the question,
  // answers null.
  gtk_widget_destroy(GTK_WIDGET(question));
  finish_dialog(call, response == GTK_RESPONSE_ACCEPT ? call->chosen.c_str() : nullptr);
}

// The dialog asked about the name as typed; the name with its extension added
// is a different file, so a file already there is asked about again.
void ask_replace(DialogCall* call) {
  std::string text = call->replace.question;
  gchar* name = g_path_get_basename(call->chosen.c_str());
  gchar* shown = g_filename_display_name(name);
  // Only the first "{name}" is replaced, with the file's base name converted for display.
  if (auto at = text.find("{name}"); at != std::string::npos) text.replace(at, 6, shown);
  g_free(shown);
  g_free(name);
  // Modal over the host's window, with Cancel as the default response so Enter does not overwrite;
  // the Replace button is styled as destructive.
  GtkWidget* question = gtk_message_dialog_new(call->host->window(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_dialog_add_button(GTK_DIALOG(question), call->replace.cancel.c_str(), GTK_RESPONSE_CANCEL);
  GtkWidget* yes = gtk_dialog_add_button(GTK_DIALOG(question), call->replace.replace.c_str(), GTK_RESPONSE_ACCEPT);
  gtk_style_context_add_class(gtk_widget_get_style_context(yes), "destructive-action");
  gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
  // The call passes to the question, whose response handler finishes it.
  g_signal_connect(question, "response", G_CALLBACK(on_replace_response), call);
  gtk_widget_show(question);
}

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* call = static_cast<DialogCall*>(data);
  // Cancelling or closing answers null; an open dialog returns the chosen name unchanged.
  if (response != GTK_RESPONSE_ACCEPT) return finish_dialog(call, nullptr);
  gchar* filename = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
  if (!filename) return finish_dialog(call, nullptr);
  std::string typed = filename;
  g_free(filename);
  if (!call->save) return finish_dialog(call, typed.c_str());
  call->chosen = with_extension(typed, call->extensions);
  if (call->chosen != typed && g_file_test(call->chosen.c_str(), G_FILE_TEST_EXISTS)) return ask_replace(call);
  finish_dialog(call, call->chosen.c_str());
}

// Lower-cased non-empty strings from the first filter only; later filters are ignored, and with no
// filters the list is empty.
std::vector<std::string> first_filter_extensions(const json& args) {
  std::vector<std::string> out;
  auto filters = args.find("filters");
  if (filters == args.end() || !filters->is_array() || filters->empty()) return out;
  auto exts = filters->front().find("extensions");
  if (exts == filters->front().end() || !exts->is_array()) return out;
  for (const json& e : *exts)
    if (e.is_string() && !e.get<std::string>().empty()) out.push_back(ascii_lower(e.get<std::string>()));
  return out;
}

// Each of the three texts replaces its default only when given as a non-empty string; a missing or
// non-object "replace" keeps all defaults.
ReplaceTexts replace_texts(const json& args) {
  ReplaceTexts texts;
  auto given = args.find("replace");
  if (given == args.end() || !given->is_object()) return texts;
  if (auto q = text_arg(*given, "question"); !q.empty()) texts.question = q;
  if (auto r = text_arg(*given, "replace"); !r.empty()) texts.replace = r;
  if (auto c = text_arg(*given, "cancel"); !c.empty()) texts.cancel = c;
  return texts;
}

void file_dialog(Host& host, const json& args, bool save, Respond done) {
  if (save && host.options().automation) {
    // Test-only: a window driven by WebDriver (--automation) cannot have its
    // native dialog clicked, so the save dialog accepts the suggested full
    // path at once, as a user pressing Save would. The answer is granted
    // like any other; without --automation the dialog is always shown.
    std::string suggested = text_arg(args, "defaultPath");
    host.log().warn("automation: the save dialog accepted the suggested path");
    // A relative or missing defaultPath answers null, as if cancelled, so only a full path is
    // granted.
    answer_dialog(host, true, g_path_is_absolute(suggested.c_str()) ? suggested.c_str() : nullptr, done);
    return;
  }
  std::string title = text_arg(args, "title");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.empty() ? nullptr : title.c_str(), host.window(),
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  // Single selection of local files only, so gtk_file_chooser_get_filename yields one local path.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  add_filters(chooser, args);

  std::string default_path = text_arg(args, "defaultPath");
  if (!default_path.empty()) {
    // The folder is preselected only for a full path whose parent directory exists; a save dialog
    // gets the base name prefilled even from a relative path.
    if (g_path_is_absolute(default_path.c_str())) {
      gchar* folder = g_path_get_dirname(default_path.c_str());
      if (g_file_test(folder, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, folder);
      g_free(folder);
    }
    if (save) {
      gchar* name = g_path_get_basename(default_path.c_str());
      gtk_file_chooser_set_current_name(chooser, name);
      g_free(name);
    }
  }
  // This confirmation covers the name as typed; on_dialog_response asks again when an added
  // extension names an existing file.
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);

  // The dialog reference returned by gtk_file_chooser_native_new is kept in the call and released
  // through finish_dialog.
  auto* call = new DialogCall();
  call->dialog = dialog;
  call->host = &host;
  call->save = save;
  call->done = std::move(done);
  if (save) {
    // Extensions and replace texts matter only when saving; an open dialog leaves them empty.
    call->extensions = first_filter_extensions(args);
    call->replace = replace_texts(args);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

struct LaunchCall {
  Respond done;
};

void open_url(const json& args, Respond done) {
  std::string url = text_arg(args, "url");
  if (!opener_allowed(url)) {
    done(Reply::failure("not allowed: only https:// addresses are opened"));
    return;
  }
  // Completes asynchronously; on failure the GError's message is sent to the page and the error is
  // freed.
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<LaunchCall*>(data);
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          call->done(Reply::null());
        } else {
          call->done(Reply::failure(error->message));
          g_error_free(error);
        }
        delete call;
      },
      new LaunchCall{std::move(done)});
}

struct RevealCall {
  std::string path;
  Respond done;
};

void open_folder_of(const std::string& path, Respond done) {
  gchar* folder = g_path_get_dirname(path.c_str());
  // A folder that cannot become a file URI gives a null uri, and the failure then uses the generic
  // text because error stays null.
  gchar* uri = g_filename_to_uri(folder, nullptr, nullptr);
  g_free(folder);
  GError* error = nullptr;
  if (uri && g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    done(Reply::null());
  } else {
    done(Reply::failure(error ? error->message : "could not open the folder"));
  }
  if (error) g_error_free(error);
  g_free(uri);
}

// Asks the file manager to show the file selected; without one on the bus,
// opens the file's folder instead.
void reveal(const json& args, Respond done) {
  std::string path = text_arg(args, "path");
  // Only a full path that converts to a file URI is sent; both refusals answer with the same text.
  if (!g_path_is_absolute(path.c_str())) {
    done(Reply::failure("not a full path: " + path));
    return;
  }
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) {
    done(Reply::failure("not a full path: " + path));
    return;
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri);
  g_free(uri);
  // Without a session bus the folder is opened at once, and the builder, which was never consumed,
  // is cleared.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    open_folder_of(path, std::move(done));
    g_variant_builder_clear(&uris);
    return;
  }
  // ShowItems gets the one-URI list and an empty startup id and times out after 5000 ms; any error
  // or timeout falls back to opening the folder, with the RevealCall carrying the path and
  // callback.
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<RevealCall*>(data);
        GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (answer) {
          g_variant_unref(answer);
          call->done(Reply::null());
        } else {
          open_folder_of(call->path, std::move(call->done));
        }
        delete call;
      },
      new RevealCall{path, std::move(done)});
  g_object_unref(bus);
}

}  // namespace

void run_facility(Host& host, const std::string& name, const std::string& json_args, Respond done) {
  // Parses without exceptions: malformed JSON is discarded, and any non-object such as an array,
  // string or null is refused the same way.
  json args = json::parse(json_args, nullptr, false);
  if (args.is_discarded() || !args.is_object()) {
    done(Reply::failure("invalid arguments for " + name));
    return;
  }

  // run_updater sees every request first; when it returns true, nothing else here runs.
  if (run_updater(host, name, args, done)) return;

  if (name == "app.info") {
    done(Reply::json(json_text(app_info())));
  } else if (name == "dialog.open" || name == "dialog.save") {
    // A dialog needs a parent window; without one the page is told that the window is gone.
    if (!host.window()) {
      done(Reply::failure("the window is gone"));
      return;
    }
    file_dialog(host, args, name == "dialog.save", std::move(done));
  } else if (name == "opener.open_url") {
    open_url(args, std::move(done));
  } else if (name == "opener.reveal") {
    reveal(args, std::move(done));
  } else if (name == "log.write") {
    // An unknown or missing level is logged as Info.
    LogLevel level = parse_log_level(text_arg(args, "level")).value_or(LogLevel::Info);
    host.log().page(level, text_arg(args, "location"), text_arg(args, "message"));
    done(Reply::null());
  } else if (name == "window.set_title") {
    // Without a window the title is dropped, but the request still succeeds.
    if (host.window()) gtk_window_set_title(host.window(), text_arg(args, "title").c_str());
    done(Reply::null());
  } else if (name == "process.restart") {
    // The host is passed by address to the idle callback, so it must still exist when that
    // callback runs.
    done(Reply::null());
    // After the answer has gone out.
    g_idle_add(
        [](gpointer data) -> gboolean {
          static_cast<Host*>(data)->request_restart();
          return G_SOURCE_REMOVE;
        },
        &host);
  } else {
    // Granted to the page but not offered by this host: the application menu
    // belongs to the macOS menu bar (Linux windows keep the interface's own
    // controls), and the paths, images and status-bar facilities plug in
    // here when a Linux build needs them.
    done(Reply::failure("not available on this system: " + name));
  }
}

}  // namespace quillo::gtk
