#include "host.h"

#include "app_info.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "languages.h"
#include "quillo/file_commands.h"
#include "quillo/settings.h"
#include "scheme.h"
#include "secrets.h"

extern "C" const char quillo_inject_bridge[];
extern "C" const char quillo_inject_links[];

namespace quillo::gtk {

namespace {

constexpr const char* kStartPage = "quillo://localhost/index.html";

void add_script(WebKitUserContentManager* ucm, const char* source) {
  WebKitUserScript* script =
      webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
}

// The desktop's light/dark choice (freedesktop appearance setting: 0 no
// preference, 1 dark, 2 light) drives GTK's dark variant, which the web view
// reports to the page as prefers-color-scheme.
gboolean initial_prefer_dark = FALSE;

void apply_color_scheme(GVariant* value) {
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  if (!value) return;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    guint32 scheme = g_variant_get_uint32(value);
    gboolean dark = scheme == 1 ? TRUE : scheme == 2 ? FALSE : initial_prefer_dark;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
  }
  g_variant_unref(value);
}

void follow_color_scheme() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &initial_prefer_dark, nullptr);
  g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings", "SettingChanged",
      "/org/freedesktop/portal/desktop", "org.freedesktop.appearance", G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer) {
        const gchar* ns = nullptr;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
        if (g_strcmp0(ns, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0) {
          apply_color_scheme(value);
        } else if (value) {
          g_variant_unref(value);
        }
      },
      nullptr, nullptr);
  g_dbus_connection_call(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
      "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (!reply) return;  // no portal: GTK's own theme setting stands
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        apply_color_scheme(value);
        g_variant_unref(reply);
      },
      nullptr);
  g_object_unref(bus);
}

// Message boxes are not among the page's grants: a scripted alert, confirm or
// prompt shows nothing and answers as dismissed (confirm false, prompt null).
// Leaving the page is never held up by a question.
gboolean refuse_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
  if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
  static_cast<Logger*>(data)->warn("refused a message box the page asked for: message boxes are not granted");
  return TRUE;
}

}  // namespace

bool is_interface_address(const char* uri) {
  if (!uri) return false;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  bool ok = scheme && host && g_ascii_strcasecmp(scheme, "quillo") == 0 &&
            g_ascii_strcasecmp(host, "localhost") == 0 && g_uri_get_port(parsed) == -1 &&
            g_uri_get_userinfo(parsed) == nullptr;
  g_uri_unref(parsed);
  return ok;
}

namespace {

// Tests driving the window may shorten the keyring's time limit.
std::chrono::milliseconds secret_time_limit(bool automation) {
  const char* value = automation ? std::getenv("QUILLO_SECRET_TIME_LIMIT_SECONDS") : nullptr;
  char* end = nullptr;
  const long seconds = value && *value ? std::strtol(value, &end, 10) : 0;
  if (seconds > 0 && end && *end == '\0') return std::chrono::seconds(seconds);
  return SECRET_TIME_LIMIT;
}

}  // namespace

Host::Host(GtkApplication* app, HostOptions options, Logger& log)
    : app_(app),
      options_(std::move(options)),
      log_(log),
      pool_(3),
      asset_pool_(2),
      http_(options_.automation),
      secret_calls_(secret_time_limit(options_.automation)) {
  register_file_commands(dispatcher_, pool_, log_, grants_);
  register_pending_files_command(dispatcher_, pending_, log_);
  register_secret_commands(dispatcher_, keyring_, secret_calls_, [this](std::function<void()> task) {
    // Refused only while quitting: the answer must still come.
    if (!secrets_pool_.post(task)) task();
  });
}

void Host::shutdown() {
  quitting_ = true;
  http_.shutdown();
  pool_.shutdown();
  asset_pool_.shutdown();
  // A keyring prompt nobody answers would otherwise keep its thread, and the
  // quit, waiting for ever.
  secret_calls_.cancel_all();
  secrets_pool_.shutdown();
  update_pool_.shutdown();
  // Their answers were queued for the loop, which has stopped: deliver them
  // here, on the main thread (only until they are out: other sources may
  // keep the context busy forever).
  while (main_thread_backlog() > 0) g_main_context_iteration(nullptr, TRUE);
}

Host::~Host() {
  shutdown();
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  if (window_) g_signal_handlers_disconnect_by_data(window_, this);
  if (context_) {
    g_signal_handlers_disconnect_by_data(context_, this);
    g_object_unref(context_);
  }
}

WebKitWebContext* Host::create_context() {
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), std::string(APP_IDENTIFIER).c_str(),
                                     "webview", nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), std::string(APP_IDENTIFIER).c_str(),
                                      "webview", nullptr);
  // Own data folders, so local storage and the signature database survive
  // restarts and never mix with another WebKit application's.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  webkit_web_context_set_sandbox_enabled(ctx, TRUE);
  // One long-lived page: no back/forward cache or large memory cache needed.
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  // Without this the page sees ["C"] or nothing and cannot pick its language.
  std::vector<std::string> names;
  for (const gchar* const* n = g_get_language_names(); n && *n; ++n) names.emplace_back(*n);
  std::vector<std::string> tags = language_tags(names);
  if (!tags.empty()) {
    std::vector<const gchar*> list;
    for (const auto& t : tags) list.push_back(t.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(ctx, list.data());
  }

  register_scheme(ctx, this);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(SCHEME).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(SCHEME).c_str());

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  return ctx;
}

void Host::ensure_window() {
  if (window_) return;
  follow_color_scheme();
  context_ = create_context();

  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "enable-developer-extras", options_.debug, "enable-write-console-messages-to-stdout",
               options_.debug, "javascript-can-open-windows-automatically", FALSE,
               "enable-back-forward-navigation-gestures", FALSE, "allow-file-access-from-file-urls", FALSE,
               "allow-universal-access-from-file-urls", FALSE, nullptr);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  add_script(ucm, quillo_inject_bridge);
  add_script(ucm, quillo_inject_links);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings,
                                       "user-content-manager", ucm, "is-controlled-by-automation",
                                       options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(ucm);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_close), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(refuse_script_dialog), &log_);

  window_ = GTK_WINDOW(gtk_application_window_new(app_));
  gtk_window_set_title(window_, std::string(PRODUCT_NAME).c_str());
  gtk_window_set_default_size(window_, WINDOW_WIDTH, WINDOW_HEIGHT);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  GdkGeometry hints{};
  hints.min_width = WINDOW_MIN_WIDTH;
  hints.min_height = WINDOW_MIN_HEIGHT;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroy), this);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  webkit_web_view_load_uri(view_, kStartPage);
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void Host::queue_files(const std::vector<std::string>& candidates, const std::string& cwd) {
  queue_step(pending_, *this, log_, candidates, cwd);
}

void Host::emit(const std::string& event, const std::string& json_payload) {
  if (!view_) return;
  // The payload is JSON produced by the shell; the event name is quoted as a
  // JSON string so no text can break out of the call.
  std::string script = "window.__QUILLO__ && window.__QUILLO__.emit(" + nlohmann::json(event).dump() +
                       ", " + json_payload + ")";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

void Host::present_main() {
  if (!window_) return;
  gtk_window_deiconify(window_);
  gtk_window_present(window_);
}

void Host::request_restart() {
  restart_ = true;
  g_application_quit(G_APPLICATION(app_));
}

void Host::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* self = static_cast<Host*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(PRODUCT_NAME).c_str());
  set_automation_version(info);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* Host::on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* self = static_cast<Host*>(data);
  self->ensure_window();
  return self->view_;
}

gboolean Host::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // The window only ever shows the interface: a dropped file, a plain
      // link or a script must not take it somewhere else.
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = webkit_uri_request_get_uri(request);
      // Empty frames (about:blank, srcdoc) stay possible for the page's own use.
      if (is_interface_address(uri) || g_strcmp0(uri, "about:blank") == 0 || g_strcmp0(uri, "about:srcdoc") == 0) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // Nothing is downloaded behind the user's back; files are written only
      // through the save dialog and write_file.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}

GtkWidget* Host::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // one window only
}

void Host::on_close(WebKitWebView*, gpointer data) {
  auto* self = static_cast<Host*>(data);
  if (self->window_) gtk_widget_destroy(GTK_WIDGET(self->window_));
}

void Host::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                     gpointer data) {
  auto* self = static_cast<Host*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  self->log_.error(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "the page ran out of memory"
                                                                      : "the page's process crashed");
  // Bring the interface back rather than leave an empty window, but do not
  // spin when the page dies again right away.
  gint64 now = g_get_monotonic_time();
  if (now - self->last_crash_reload_ > 10 * G_USEC_PER_SEC) {
    self->last_crash_reload_ = now;
    webkit_web_view_load_uri(view, kStartPage);
  }
}

gboolean Host::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                               gpointer data) {
  auto* self = static_cast<Host*>(data);
  // Keep editing items (copy, paste, spelling, input methods); drop the
  // browser's navigation, download and new-window items, which make no
  // sense in an application window.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
      case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
      case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
      case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
      case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
      case WEBKIT_CONTEXT_MENU_ACTION_CUSTOM:
        break;
      case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        if (!self->options_.debug) webkit_context_menu_remove(menu, item);
        break;
      default:
        webkit_context_menu_remove(menu, item);
        break;
    }
  }
  g_list_free(items);
  // Drop separators left dangling at either end.
  for (;;) {
    GList* list = webkit_context_menu_get_items(menu);
    if (!list) break;
    auto* first = WEBKIT_CONTEXT_MENU_ITEM(list->data);
    auto* last = WEBKIT_CONTEXT_MENU_ITEM(g_list_last(list)->data);
    if (webkit_context_menu_item_is_separator(first)) {
      webkit_context_menu_remove(menu, first);
    } else if (webkit_context_menu_item_is_separator(last)) {
      webkit_context_menu_remove(menu, last);
    } else {
      break;
    }
  }
  return webkit_context_menu_get_n_items(menu) == 0;  // TRUE: show nothing
}

void Host::on_window_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<Host*>(data);
  self->window_ = nullptr;
  self->view_ = nullptr;
}

}  // namespace quillo::gtk
