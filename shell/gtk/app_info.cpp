/*
 * Answers the page's application-information request and sets how WebKit and GTK present the
 * program. app_info builds a JSON record from build constants and the GTK and WebKitGTK versions
 * read at run time. set_automation_version passes the parsed version to WebKit.
 * set_default_window_icon prefers the theme's icon and otherwise decodes the embedded favicon.
 */
#include "app_info.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "quillo/assets.h"
#include "quillo/settings.h"
#include "quillo/update.h"

namespace quillo::gtk {

nlohmann::json app_info() {
  const std::string shell = "GTK " + std::to_string(gtk_get_major_version()) + "." +
                            std::to_string(gtk_get_minor_version()) + "." + std::to_string(gtk_get_micro_version()) +
                            ", WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
                            std::to_string(webkit_get_minor_version()) + "." +
                            std::to_string(webkit_get_micro_version());
  return {
      {"name", PRODUCT_NAME},
      {"version", VERSION},
      {"identifier", APP_IDENTIFIER},
      // One executable, however it was put on the disk: nothing marks whether
      // a package manager, `make install` or the user placed it.
      {"bundleType", nullptr},
      {"shellVersion", shell},
      {"multipleWindows", false},
      {"unknown", {"bundleType"}},
  };
}

void set_automation_version(WebKitApplicationInfo* info) {
  auto v = update::parse_version(VERSION);
  // A VERSION that does not parse leaves the info's version unset.
  if (v) webkit_application_info_set_version(info, v->major, v->minor, v->patch);
}

void set_default_window_icon() {
  const std::string id(APP_IDENTIFIER);
  // The application identifier is also the icon name looked up in the current theme.
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), id.c_str())) {
    gtk_window_set_default_icon_name(id.c_str());
    return;
  }
  AssetResponse logo = serve_asset(kAssets, kAssetCount, "/favicon.svg");
  if (logo.status != 200) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // The SVG is rendered at 256 by 256 pixels; on a failed write the loader is still closed before
  // it is released.
  gdk_pixbuf_loader_set_size(loader, 256, 256);
  if (gdk_pixbuf_loader_write(loader, logo.body.data(), logo.body.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

}  // namespace quillo::gtk
