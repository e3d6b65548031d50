/* The baseline for the start-up benchmark: the least a WebKitGTK window
 * needs to show one static page from a custom scheme. The page posts to
 * mini://app/ready two animation frames after it ran; the program then
 * prints "ready" on standard output. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char PAGE[] =
    "<!doctype html><html><head><meta charset=utf-8><title>mini</title></head>"
    "<body><h1>ready</h1><script>requestAnimationFrame(() => requestAnimationFrame(() =>"
    " fetch('mini://app/ready', { method: 'POST' })));</script></body></html>";

static void on_request(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  if (strcmp(webkit_uri_scheme_request_get_path(request), "/ready") == 0) {
    printf("ready\n");
    fflush(stdout);
  }
  GInputStream *stream = g_memory_input_stream_new_from_data(PAGE, (gssize)strlen(PAGE), NULL);
  WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(stream, (gint64)strlen(PAGE));
  webkit_uri_scheme_response_set_content_type(response, "text/html");
  SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "text/html");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext *context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, TRUE); /* as the app runs it */
  webkit_web_context_register_uri_scheme(context, "mini", on_request, NULL, NULL);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "mini");
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
  GtkWidget *view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "mini://app/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
