/*
 * Serves the app's custom URI scheme inside the web view, accepting only the interface's own
 * address. Paths under /__bridge/ must be POST and carry no foreign Origin. Their body is read
 * asynchronously in growing chunks, then routed to commands, facilities, the HTTP client or its
 * cancel. Every other path must be GET or HEAD and is answered with an embedded asset,
 * decompressed on the host's asset pool and finished back on the main thread. Work posted from
 * other threads reaches WebKit through on_main_thread, which counts what is still queued.
 */
#include "scheme.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "facilities.h"
#include "host.h"
#include "http_client.h"
#include "quillo/assets.h"
#include "quillo/grants.h"
#include "quillo/paths.h"
#include "quillo/settings.h"

namespace quillo::gtk {

namespace {

constexpr std::string_view kCommandPrefix = "/__bridge/cmd/";
constexpr std::string_view kFacilityPrefix = "/__bridge/fac/";
constexpr std::string_view kHttpPath = "/__bridge/http";
constexpr std::string_view kHttpCancelPath = "/__bridge/http-cancel";
constexpr gsize kFirstChunk = 64 * 1024;
// Both bridge prefixes are fourteen characters long, which route relies on when it cuts the name
// with kCommandPrefix's length for facilities too.
constexpr gsize kMaxChunk = 8 * 1024 * 1024;

bool starts_with(std::string_view s, std::string_view prefix) {
  // substr clamps to the string's end, so a string shorter than the prefix simply compares
  // unequal.
  return s.substr(0, prefix.size()) == prefix;
}

void finish(WebKitURISchemeRequest* request, int status, const char* content_type, GInputStream* stream,
            gint64 length, bool html_policy = false, bool no_store = true) {
  // Callers keep their own reference to `stream` and drop it after this returns.
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  // set_http_headers replaces every header, the content type included: list
  // it again or WebKit rejects style sheets and workers.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // Assets other than HTML pages pass no_store false and so may be cached.
  if (no_store) soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (html_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy().c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

GInputStream* stream_of(std::vector<uint8_t>&& bytes, gsize* length) {
  *length = bytes.size();
  // The bytes move to the heap and belong to the GBytes, whose free function deletes the vector
  // once the stream releases its last reference. `length` is taken before the move.
  auto* owned = new std::vector<uint8_t>(std::move(bytes));
  GBytes* gbytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                              [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); },
                                              owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  g_bytes_unref(gbytes);
  return stream;
}

GInputStream* stream_of(const std::string& text, gsize* length) {
  return stream_of(std::vector<uint8_t>(text.begin(), text.end()), length);
}

std::map<std::string, std::string> request_headers(WebKitURISchemeRequest* request) {
  std::map<std::string, std::string> out;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return out;
  soup_message_headers_foreach(
      headers,
      [](const char* name, const char* value, gpointer data) {
        auto& map = *static_cast<std::map<std::string, std::string>*>(data);
        // Names are lowered, so "Content-Type" and "content-type" merge; a repeated header's
        // values are joined with ", ".
        std::string key = ascii_lower(name);
        auto it = map.find(key);
        if (it == map.end()) {
          map.emplace(std::move(key), value);
        } else {
          it->second += ", ";
          it->second += value;
        }
      },
      &out);
  return out;
}

// The request's whole body, read without blocking the main thread.
struct BodyRead {
  Host* host;
  WebKitURISchemeRequest* request;
  GInputStream* stream;
  std::string path;
  std::vector<uint8_t> data;
  // Count of valid bytes in `data`; the vector's tail beyond it is scratch space for the next
  // read.
  gsize filled = 0;
};

void route(Host* host, WebKitURISchemeRequest* request, const std::string& path, std::vector<uint8_t> body);

void read_more(BodyRead* read);

void on_body_chunk(GObject* source, GAsyncResult* result, gpointer data) {
  auto* read = static_cast<BodyRead*>(data);
  GError* error = nullptr;
  gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  // A failed read answers 400, and an empty read marks the end of the body; both fall through to
  // release the stream, the request reference taken at creation and the BodyRead itself.
  if (n < 0) {
    finish_with_text(read->request, 400, std::string("could not read the request: ") + error->message);
    g_error_free(error);
  } else if (n > 0) {
    read->filled += static_cast<gsize>(n);
    read_more(read);
    return;
  } else {
    // Trims the unused scratch tail so the routed body is exactly the bytes received.
    read->data.resize(read->filled);
    route(read->host, read->request, read->path, std::move(read->data));
  }
  g_object_unref(read->stream);
  g_object_unref(read->request);
  delete read;
}

void read_more(BodyRead* read) {
  // Each read asks for as many bytes as are already filled, between 64 KiB and 8 MiB, so the
  // buffer roughly doubles. For example, filled 0 reads 64 KiB, filled 64 KiB reads another 64
  // KiB, and filled 128 KiB reads 128 KiB.
  gsize chunk = std::clamp<gsize>(read->filled, kFirstChunk, kMaxChunk);
  read->data.resize(read->filled + chunk);
  g_input_stream_read_async(read->stream, read->data.data() + read->filled, chunk, G_PRIORITY_DEFAULT,
                            nullptr, on_body_chunk, read);
}

// Answers from any thread land here on the main thread.
Respond responder(WebKitURISchemeRequest* request) {
  g_object_ref(request);
  return [request](Reply reply) {
    on_main_thread([request, reply = std::move(reply)]() mutable {
      finish_with_reply(request, std::move(reply));
      g_object_unref(request);
    });
  };
}

void route(Host* host, WebKitURISchemeRequest* request, const std::string& path, std::vector<uint8_t> body) {
  if (starts_with(path, kCommandPrefix) || starts_with(path, kFacilityPrefix)) {
    const bool command = starts_with(path, kCommandPrefix);
    std::string name = percent_decode(std::string_view(path).substr(kCommandPrefix.size()));
    auto headers = request_headers(request);
    auto type = headers.find("content-type");
    // Case-insensitive, so "Application/JSON; charset=utf-8" counts as JSON. A JSON body goes to
    // call.json as text; anything else stays raw bytes with raw_body set.
    const bool json = type != headers.end() && starts_with(ascii_lower(type->second), "application/json");
    if (command) {
      CommandRequest call;
      call.name = std::move(name);
      call.raw_body = !json;
      if (json) {
        call.json.assign(body.begin(), body.end());
      } else {
        call.body = std::move(body);
      }
      call.headers = std::move(headers);
      host->dispatcher().dispatch(std::move(call), responder(request));
    } else if (!facility_granted(name)) {
      finish_with_text(request, 403, facility_refusal(name));
    } else {
      // Non-JSON facility calls ignore their body and get an empty JSON object as arguments.
      std::string args = json ? std::string(body.begin(), body.end()) : std::string("{}");
      run_facility(*host, name, args, responder(request));
    }
  } else if (path == kHttpPath) {
    host->http().start(request, request_headers(request), std::move(body));
  } else if (path == kHttpCancelPath) {
    auto headers = request_headers(request);
    auto id = headers.find("x-quillo-transfer");
    if (id != headers.end()) host->http().cancel(id->second);
    // The cancel call always answers null, whether the transfer name was missing, unknown or live.
    finish_with_reply(request, Reply::null());
  } else {
    finish_with_text(request, 404, "unknown bridge address: " + path);
  }
}

void serve(Host* host, WebKitURISchemeRequest* request, std::string path) {
  // Decompression runs on threads of its own, so a large file never stalls
  // the window and slow file commands never delay the interface's files; the
  // answer is finished back on the main thread.
  g_object_ref(request);
  bool taken = host->asset_pool().post([request, path = std::move(path)] {
    AssetResponse asset = serve_asset(kAssets, kAssetCount, path);
    on_main_thread([request, asset = std::move(asset)]() mutable {
      if (asset.status != 200) {
        // Any status other than 200 and 404 is reported as a damaged file.
        finish_with_text(request, asset.status, asset.status == 404 ? "not found" : "damaged file");
      } else {
        gsize length = 0;
        const bool policy = !asset.csp.empty();
        const bool html = asset.content_type.starts_with("text/html");
        GInputStream* stream = stream_of(std::move(asset.body), &length);
        std::string type(asset.content_type);
        // A CSP header is sent only when the asset carries a policy, and no-store only for HTML.
        finish(request, 200, type.c_str(), stream, static_cast<gint64>(length), policy, html);
        g_object_unref(stream);
      }
      g_object_unref(request);
    });
  });
  if (!taken) {
    finish_with_text(request, 503, "the application is closing");
    g_object_unref(request);
  }
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* host = static_cast<Host*>(data);
  // Requests for any address of the scheme other than the interface's own get a plain 404.
  if (!is_interface_address(webkit_uri_scheme_request_get_uri(request))) {
    finish_with_text(request, 404, "not found");
    return;
  }
  const char* method_c = webkit_uri_scheme_request_get_http_method(request);
  std::string method = method_c ? method_c : "GET";
  const char* path_c = webkit_uri_scheme_request_get_path(request);
  // A missing method counts as GET and a missing or empty path as "/".
  std::string path = path_c && *path_c ? path_c : "/";

  if (starts_with(path, "/__bridge/")) {
    // Start-up probe for the benchmarks: the mounted page's first call.
    static bool probed = false;
    // The flag is set on the first bridge call whether or not the variable is present, so at most
    // one line is ever printed per process.
    if (!probed) {
      probed = true;
      if (g_getenv("QUILLO_STARTUP_PROBE")) {
        std::printf("quillo: first bridge call %s\n", path.c_str());
        std::fflush(stdout);
      }
    }
    if (method != "POST") {
      finish_with_text(request, 405, "the bridge takes POST requests");
      return;
    }
    // Only the interface's own pages may call native code. The page's own
    // calls carry no Origin; one that names another origin is refused.
    SoupMessageHeaders* incoming = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = incoming ? soup_message_headers_get_one(incoming, "Origin") : nullptr;
    // Compared exactly, so any difference in scheme, host or port is refused.
    if (origin && std::string_view(origin) != ORIGIN) {
      finish_with_text(request, 403, "not allowed: a call from " + std::string(origin));
      return;
    }
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) {
      // With no body stream the call is routed at once with an empty body.
      route(host, request, path, {});
      return;
    }
    // The BodyRead holds its own reference to the request and takes over the stream; on_body_chunk
    // frees both when reading ends.
    auto* read = new BodyRead{host, WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), stream, path, {}, 0};
    read_more(read);
    return;
  }
  if (method != "GET" && method != "HEAD") {
    finish_with_text(request, 405, "method not allowed");
    return;
  }
  // Asset paths are percent-decoded here; bridge paths stay encoded until route decodes the name.
  serve(host, request, percent_decode(path));
}

}  // namespace

void register_scheme(WebKitWebContext* context, Host* host) {
  // No destroy notify is given, so `host` must outlive every request the context delivers.
  webkit_web_context_register_uri_scheme(context, std::string(SCHEME).c_str(), on_request, host, nullptr);
}

void finish_with_reply(WebKitURISchemeRequest* request, Reply reply, int failure_status) {
  gsize length = 0;
  GInputStream* stream = nullptr;
  // JSON and bytes answer 200 with their content type; a failure answers `failure_status` with its
  // text as plain UTF-8.
  switch (reply.kind) {
    case Reply::Kind::Json:
      stream = stream_of(reply.text, &length);
      finish(request, 200, "application/json", stream, static_cast<gint64>(length));
      break;
    case Reply::Kind::Bytes:
      stream = stream_of(std::move(reply.data), &length);
      finish(request, 200, "application/octet-stream", stream, static_cast<gint64>(length));
      break;
    case Reply::Kind::Failure:
      stream = stream_of(reply.text, &length);
      finish(request, failure_status, "text/plain; charset=utf-8", stream, static_cast<gint64>(length));
      break;
  }
  g_object_unref(stream);
}

void finish_with_text(WebKitURISchemeRequest* request, int status, const std::string& text) {
  gsize length = 0;
  GInputStream* stream = stream_of(text, &length);
  finish(request, status, "text/plain; charset=utf-8", stream, static_cast<gint64>(length));
  g_object_unref(stream);
}

namespace {
// Counts closures queued for the main loop whose source has not yet been destroyed; it rises
// before attaching and falls in the destroy notify after the closure has run.
std::atomic<std::size_t> queued_for_main{0};
}  // namespace

std::size_t main_thread_backlog() { return queued_for_main; }

void on_main_thread(std::function<void()> fn) {
  // Run now only inside the loop's own thread. Anywhere else the work is
  // queued for the loop, even when no loop is running: invoking it here
  // would run WebKit code on a worker thread.
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
    return;
  }
  // The heap copy belongs to the source and is deleted by its destroy notify, whether or not the
  // callback ever ran.
  auto* heap = new std::function<void()>(std::move(fn));
  ++queued_for_main;
  GSource* source = g_idle_source_new();
  // Idle sources default to a lower priority; raising it to the default keeps queued answers from
  // waiting behind ordinary events.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Each closure runs once, then its source is removed.
        return G_SOURCE_REMOVE;
      },
      heap,
      [](gpointer data) {
        delete static_cast<std::function<void()>*>(data);
        --queued_for_main;
      });
  g_source_attach(source, g_main_context_default());
  // After attaching, the context holds the source, so dropping this reference leaves it alive
  // until it runs.
  g_source_unref(source);
}

}  // namespace quillo::gtk
