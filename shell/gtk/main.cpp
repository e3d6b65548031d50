// Quillo for Linux: one instance per user, one window, the interface served
// from inside the executable.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app_info.h"
#include "host.h"
#include "quillo/log.h"
#include "quillo/paths.h"
#include "quillo/settings.h"

namespace {

using quillo::gtk::Host;
using quillo::gtk::HostOptions;

struct App {
  HostOptions options;
  std::unique_ptr<quillo::Logger> log;
  std::unique_ptr<Host> host;
};

void on_startup(GApplication* application, gpointer data) {
  auto* app = static_cast<App*>(data);
  quillo::gtk::set_default_window_icon();
  app->host = std::make_unique<Host>(GTK_APPLICATION(application), app->options, *app->log);
}

// Launch arguments of this process, or of a later launch handed over by the
// single-instance guard (then with that launch's working folder, so relative
// paths name the files the user meant).
int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
  auto* app = static_cast<App*>(data);
  gint argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> candidates;
  for (gint i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") != 0) candidates.emplace_back(argv[i]);
  }
  g_strfreev(argv);

  std::string cwd;
  if (g_application_command_line_get_is_remote(command_line)) {
    const gchar* remote_cwd = g_application_command_line_get_cwd(command_line);
    if (remote_cwd) cwd = remote_cwd;
  }
  app->host->ensure_window();
  app->host->queue_files(candidates, cwd);
  return EXIT_SUCCESS;
}

// Files handed over by the desktop (D-Bus activation, "Open With").
void on_open(GApplication*, GFile** files, gint n_files, const gchar*, gpointer data) {
  auto* app = static_cast<App*>(data);
  std::vector<std::string> candidates;
  for (gint i = 0; i < n_files; ++i) {
    gchar* uri = g_file_get_uri(files[i]);
    if (auto path = quillo::file_url_to_path(uri ? uri : "")) candidates.push_back(*path);
    g_free(uri);
  }
  app->host->ensure_window();
  app->host->queue_files(candidates, "");
}

// The loop has ended: cancel transfers, finish saves in flight and deliver
// their answers before anything is torn down.
void on_shutdown(GApplication*, gpointer data) {
  auto* app = static_cast<App*>(data);
  if (app->host) app->host->shutdown();
}

void on_activate(GApplication*, gpointer data) {
  auto* app = static_cast<App*>(data);
  app->host->ensure_window();
  app->host->present_main();
}

// Whether another process holds the single-instance name on the session bus.
bool instance_running(const std::string& id) {
  if (!g_application_id_is_valid(id.c_str())) return false;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", id.c_str()),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

std::string own_executable(const char* argv0) {
  gchar* link = g_file_read_link("/proc/self/exe", nullptr);
  std::string path = link ? link : argv0;
  g_free(link);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  App app;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) app.options.automation = true;
  }
  const char* debug = std::getenv("QUILLO_DEBUG");
  app.options.debug = debug && *debug && std::strcmp(debug, "0") != 0;
  app.options.executable = own_executable(argv[0]);

  quillo::Logger::Options log_options;
  log_options.file = quillo::default_log_file();
  app.log = std::make_unique<quillo::Logger>(log_options);

  const std::string id(quillo::APP_IDENTIFIER);
  GtkApplication* application = gtk_application_new(
      g_application_id_is_valid(id.c_str()) ? id.c_str() : nullptr,
      static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_HANDLES_OPEN));
  if (!application) {
    std::fprintf(stderr, "error while building the Quillo app: cannot create the application\n");
    return EXIT_FAILURE;
  }
  // GTK would end the process with its own terse warning when it starts up;
  // say plainly why the app cannot start instead. A later launch that only
  // hands its files to the running instance needs no display.
  if (!gtk_init_check(nullptr, nullptr) && !instance_running(id)) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string message = "Quillo can't start: no display could be opened";
    if ((x11 && *x11) || (wayland && *wayland)) {
      message += " (DISPLAY=\"" + std::string(x11 ? x11 : "") + "\", WAYLAND_DISPLAY=\"" +
                 std::string(wayland ? wayland : "") + "\")";
    } else {
      message += ": neither DISPLAY nor WAYLAND_DISPLAY is set";
    }
    app.log->error(message);
    std::fprintf(stderr, "%s\n", message.c_str());
    g_object_unref(application);
    return EXIT_FAILURE;
  }

  g_set_application_name(std::string(quillo::PRODUCT_NAME).c_str());
  g_signal_connect(application, "startup", G_CALLBACK(on_startup), &app);
  g_signal_connect(application, "command-line", G_CALLBACK(on_command_line), &app);
  g_signal_connect(application, "open", G_CALLBACK(on_open), &app);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), &app);
  g_signal_connect(application, "shutdown", G_CALLBACK(on_shutdown), &app);

  int status = g_application_run(G_APPLICATION(application), argc, argv);
  const bool restart = app.host && app.host->restart_requested();
  app.host.reset();
  // Lets go of the single-instance name, so the restarted program becomes
  // the running instance rather than handing its arguments to this one.
  g_object_unref(application);

  if (restart) {
    std::vector<char*> args{app.options.executable.data()};
    static char automation[] = "--automation";
    if (app.options.automation) args.push_back(automation);
    args.push_back(nullptr);
    execv(app.options.executable.c_str(), args.data());
    app.log->error(std::string("could not restart: ") + std::strerror(errno));
    return EXIT_FAILURE;
  }
  return status;
}
