// The Linux host: one GTK window whose WebKit web view shows the embedded
// interface, plus the native side of the page's bridge.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "http_client.h"
#include "quillo/dispatcher.h"
#include "quillo/file_commands.h"
#include "quillo/log.h"
#include "quillo/pending_files.h"
#include "secrets.h"
#include "quillo/worker_pool.h"

namespace quillo::gtk {

struct HostOptions {
  bool automation = false;  // WebDriver may drive the window (--automation)
  bool debug = false;       // page console on stdout and the web inspector (QUILLO_DEBUG=1)
  std::string executable;   // absolute path of this program, for restarts
};

class Host final : public WindowHost {
 public:
  Host(GtkApplication* app, HostOptions options, Logger& log);
  ~Host() override;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Creates the window `main` and starts loading the interface; later calls
  // do nothing.
  void ensure_window();
  // Queue step for paths handed over by the system.
  void queue_files(const std::vector<std::string>& candidates, const std::string& cwd);

  // WindowHost
  void emit(const std::string& event, const std::string& json_payload) override;
  void present_main() override;

  // Ends the run and starts the program again once this process has let go
  // of the single-instance name.
  void request_restart();
  bool restart_requested() const { return restart_; }

  GtkApplication* app() const { return app_; }
  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  const HostOptions& options() const { return options_; }
  Logger& log() { return log_; }
  WorkerPool& pool() { return pool_; }
  WorkerPool& asset_pool() { return asset_pool_; }
  HttpClient& http() { return http_; }
  // The updater's feed checks and installations.
  WorkerPool& update_pool() { return update_pool_; }
  // Set by shutdown(): a release download in flight ends at once.
  const std::atomic<bool>& quitting() const { return quitting_; }
  SaveGrants& save_grants() { return grants_; }

  // For the application's shutdown: cancels every HTTP transfer and update
  // download, lets file work in flight finish (a save is never cut short),
  // joins every thread and delivers the answers they left for the main loop.
  // Main thread.
  void shutdown();
  const Dispatcher& dispatcher() const { return dispatcher_; }

 private:
  WebKitWebContext* create_context();
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void on_close(WebKitWebView*, gpointer);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer);
  static void on_window_destroy(GtkWidget*, gpointer);

  GtkApplication* app_;
  HostOptions options_;
  Logger& log_;
  WorkerPool pool_;        // file commands
  WorkerPool asset_pool_;  // the interface's own files
  HttpClient http_;
  SaveGrants grants_;
  KeyringStore keyring_;
  // Limits every keyring call and cancels them at quit; outlives the thread below.
  SecretCalls secret_calls_;
  // One thread, so keyring calls keep their order and an unlock prompt
  // never blocks the window.
  WorkerPool secrets_pool_{1};
  std::atomic<bool> quitting_{false};
  // Two threads, so a feed check never waits behind a download.
  WorkerPool update_pool_{2};
  Dispatcher dispatcher_;
  PendingFiles pending_;
  WebKitWebContext* context_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  gint64 last_crash_reload_ = 0;
  bool restart_ = false;
};

// True for addresses the web view may show: the interface's own origin.
bool is_interface_address(const char* uri);

}  // namespace quillo::gtk
