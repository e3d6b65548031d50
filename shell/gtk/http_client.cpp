#include "http_client.h"

#include <curl/curl.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "quillo/http_scope.h"
#include "quillo/paths.h"
#include "quillo/settings.h"
#include "scheme.h"

namespace quillo::gtk {

namespace {

constexpr size_t kMaxBuffered = 4 * 1024 * 1024;  // the transfer waits while the page is this far behind
constexpr int kMaxRedirects = 10;

// ---------------------------------------------------------------------------
// The body handed to WebKit: filled by the transfer thread as data arrives,
// read by WebKit on the main thread. A transfer that fails part-way makes the
// next read fail, so the page never takes a cut-off body for a whole one.
struct BodyState {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<uint8_t>> chunks;
  size_t offset = 0;    // into chunks.front()
  size_t buffered = 0;  // bytes waiting in chunks
  bool eof = false;
  std::string error;
  bool closed = false;  // WebKit let go of the body: the page aborted or finished
  // A read waiting for data.
  GTask* pending = nullptr;
  uint8_t* pending_buffer = nullptr;
  size_t pending_count = 0;
  gulong pending_cancel_id = 0;

  // Copies queued bytes into `buffer`; the lock must be held.
  size_t take(uint8_t* buffer, size_t count) {
    size_t done = 0;
    while (done < count && !chunks.empty()) {
      auto& front = chunks.front();
      size_t n = std::min(count - done, front.size() - offset);
      std::memcpy(buffer + done, front.data() + offset, n);
      done += n;
      offset += n;
      if (offset == front.size()) {
        chunks.pop_front();
        offset = 0;
      }
    }
    buffered -= done;
    return done;
  }
};

using BodyPtr = std::shared_ptr<BodyState>;

}  // namespace

}  // namespace quillo::gtk

extern "C" {

typedef struct {
  GInputStream parent;
  quillo::gtk::BodyPtr* body;
} QuilloBodyStream;

typedef struct {
  GInputStreamClass parent_class;
} QuilloBodyStreamClass;

G_DEFINE_TYPE(QuilloBodyStream, quillo_body_stream, G_TYPE_INPUT_STREAM)

}

namespace quillo::gtk {

namespace {

BodyState& body_of(GInputStream* stream) {
  return **reinterpret_cast<QuilloBodyStream*>(stream)->body;
}

struct Settled {
  GTask* task = nullptr;
  gulong cancel_id = 0;
  gssize result = 0;
  GError* error = nullptr;
};

// Answers a waiting read (lock held by the caller); the task is completed by
// complete() once the lock is released (disconnecting from the cancellable
// under the lock could wait on a cancel handler that waits on the lock).
Settled settle_pending(BodyState& s) {
  Settled out;
  gssize* result = &out.result;
  GError** error = &out.error;
  if (!s.pending) return out;
  if (s.buffered > 0) {
    *result = static_cast<gssize>(s.take(s.pending_buffer, s.pending_count));
  } else if (!s.error.empty()) {
    *error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, s.error.c_str());
  } else if (s.eof) {
    *result = 0;
  } else {
    return out;
  }
  out.task = s.pending;
  out.cancel_id = s.pending_cancel_id;
  s.pending = nullptr;
  s.pending_cancel_id = 0;
  s.changed.notify_all();  // room for the transfer again
  return out;
}

void complete(Settled settled) {
  if (!settled.task) return;
  if (settled.cancel_id) g_cancellable_disconnect(g_task_get_cancellable(settled.task), settled.cancel_id);
  if (settled.error) {
    g_task_return_error(settled.task, settled.error);
  } else {
    g_task_return_int(settled.task, settled.result);
  }
  g_object_unref(settled.task);
}

gssize body_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  BodyState& s = body_of(stream);
  std::unique_lock lock(s.mutex);
  s.changed.wait(lock, [&] {
    return s.buffered > 0 || s.eof || !s.error.empty() || g_cancellable_is_cancelled(cancellable);
  });
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  if (s.buffered > 0) {
    auto n = s.take(static_cast<uint8_t*>(buffer), count);
    s.changed.notify_all();
    return static_cast<gssize>(n);
  }
  if (!s.error.empty()) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, s.error.c_str());
    return -1;
  }
  return 0;
}

void on_read_cancelled(GCancellable*, gpointer data) {
  auto* stream = static_cast<GInputStream*>(data);
  BodyState& s = body_of(stream);
  GTask* task = nullptr;
  {
    std::lock_guard lock(s.mutex);
    task = s.pending;
    s.pending = nullptr;
    s.pending_cancel_id = 0;  // disconnecting from inside the handler would deadlock
  }
  if (task) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_CANCELLED, "cancelled");
    g_object_unref(task);
  }
}

void body_read_async(GInputStream* stream, void* buffer, gsize count, int, GCancellable* cancellable,
                     GAsyncReadyCallback callback, gpointer data) {
  BodyState& s = body_of(stream);
  GTask* task = g_task_new(stream, cancellable, callback, data);
  Settled ready;
  {
    std::lock_guard lock(s.mutex);
    s.pending = task;
    s.pending_buffer = static_cast<uint8_t*>(buffer);
    s.pending_count = count;
    ready = settle_pending(s);
  }
  if (ready.task) {
    complete(ready);
    return;
  }
  if (cancellable) {
    gulong id = g_cancellable_connect(cancellable, G_CALLBACK(on_read_cancelled), stream, nullptr);
    bool still_pending;
    {
      std::lock_guard lock(s.mutex);
      still_pending = s.pending == task;
      if (still_pending) s.pending_cancel_id = id;
    }
    // Data arrived between publishing the read and connecting: nobody would
    // disconnect this handler, and it would outlive the stream.
    if (!still_pending && id) g_cancellable_disconnect(cancellable, id);
  }
}

gssize body_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

gboolean body_close(GInputStream* stream, GCancellable*, GError**) {
  BodyState& s = body_of(stream);
  std::lock_guard lock(s.mutex);
  s.closed = true;
  s.changed.notify_all();
  return TRUE;
}

}  // namespace

}  // namespace quillo::gtk

extern "C" {

static void quillo_body_stream_finalize(GObject* object) {
  auto* self = reinterpret_cast<QuilloBodyStream*>(object);
  {
    auto& s = **self->body;
    std::lock_guard lock(s.mutex);
    s.closed = true;
    s.changed.notify_all();
  }
  delete self->body;
  G_OBJECT_CLASS(quillo_body_stream_parent_class)->finalize(object);
}

static void quillo_body_stream_class_init(QuilloBodyStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = quillo_body_stream_finalize;
  GInputStreamClass* stream = G_INPUT_STREAM_CLASS(klass);
  stream->read_fn = quillo::gtk::body_read;
  stream->read_async = quillo::gtk::body_read_async;
  stream->read_finish = quillo::gtk::body_read_finish;
  stream->close_fn = quillo::gtk::body_close;
}

static void quillo_body_stream_init(QuilloBodyStream* self) {
  self->body = new quillo::gtk::BodyPtr(std::make_shared<quillo::gtk::BodyState>());
}

}

namespace quillo::gtk {

namespace {

using json = nlohmann::json;

// ---------------------------------------------------------------------------
// One request, run on its own thread.
struct Transfer {
  WebKitURISchemeRequest* request = nullptr;  // owned; released on the main thread
  std::string url;
  std::string method;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<uint8_t> body;

  // The response being received.
  long status = 0;
  std::vector<std::pair<std::string, std::string>> response_headers;
  std::string location;
  bool redirecting = false;
  bool head_sent = false;
  GInputStream* stream = nullptr;  // created on the main thread with the head
  BodyPtr sink;
};

bool valid_token(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= 32 || c >= 127 || std::strchr("\"(),/:;<=>?@[\\]{}", c)) return false;
  }
  return true;
}

bool valid_value(const std::string& s) {
  for (unsigned char c : s) {
    if (c == '\r' || c == '\n' || c == 0) return false;
  }
  return true;
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The page's request and the shell's transfer handle these themselves.
bool forwarded_request_header(const std::string& lower) {
  return lower != "host" && lower != "content-length" && lower != "connection" && lower != "transfer-encoding" &&
         lower != "expect" && lower != "keep-alive" && lower != "upgrade" && lower != "te" &&
         lower != "accept-encoding";
}

// The body reaches the page decoded and unframed.
bool forwarded_response_header(const std::string& lower) {
  return lower != "content-encoding" && lower != "content-length" && lower != "transfer-encoding" &&
         lower != "connection" && lower != "keep-alive";
}

void finish_failed(Transfer* t, int status, std::string message) {
  on_main_thread([t, status, message = std::move(message)] {
    finish_with_text(t->request, status, message);
    g_object_unref(t->request);
    delete t;
  });
}

// Hands the status and headers to the page with the body stream; the body
// follows through the stream.
void send_head(Transfer* t) {
  t->head_sent = true;
  json pairs = json::array();
  for (auto& [name, value] : t->response_headers) pairs.push_back({name, value});
  std::string header_json = pairs.dump(-1, ' ', true, json::error_handler_t::replace);
  long status = t->status;
  GInputStream* stream = G_INPUT_STREAM(g_object_new(quillo_body_stream_get_type(), nullptr));
  t->sink = *reinterpret_cast<QuilloBodyStream*>(stream)->body;
  WebKitURISchemeRequest* request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(t->request));
  on_main_thread([request, stream, status, header_json] {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, -1);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, "application/octet-stream");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", "application/octet-stream");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    soup_message_headers_append(headers, "x-quillo-status", std::to_string(status).c_str());
    soup_message_headers_append(headers, "x-quillo-headers", header_json.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_object_unref(request);
  });
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {  // a new response begins (after 100 Continue or a redirect)
    t->response_headers.clear();
    t->location.clear();
    return size * count;
  }
  std::string text = trim(line);
  if (text.empty()) return size * count;  // end of this response's head
  auto colon = text.find(':');
  if (colon == std::string::npos) return size * count;
  std::string name = trim(text.substr(0, colon));
  std::string value = trim(text.substr(colon + 1));
  std::string lower = ascii_lower(name);
  if (lower == "location") t->location = value;
  if (forwarded_response_header(lower)) t->response_headers.emplace_back(lower, value);
  return size * count;
}

// Called before the first body byte, or once the transfer ends without one.
bool head_ready(Transfer* t, CURL* curl) {
  if (t->head_sent || t->redirecting) return true;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &t->status);
  if (is_redirect(t->status) && !t->location.empty()) {
    t->redirecting = true;  // its body is dropped; the next hop is checked first
    return true;
  }
  send_head(t);
  return true;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->redirecting) return n;
  BodyState& s = *t->sink;
  std::unique_lock lock(s.mutex);
  s.changed.wait(lock, [&] { return s.closed || s.buffered < kMaxBuffered; });
  if (s.closed) return 0;  // the page let go: abort the transfer
  s.chunks.emplace_back(reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + n);
  s.buffered += n;
  Settled ready = settle_pending(s);
  lock.unlock();
  complete(ready);
  return n;
}

struct BodyCall {
  Transfer* transfer;
  CURL* curl;
};

size_t on_body_first(char* data, size_t size, size_t count, void* user) {
  auto* call = static_cast<BodyCall*>(user);
  head_ready(call->transfer, call->curl);
  return on_body(data, size, count, call->transfer);
}

void end_body(Transfer* t, const std::string& error) {
  BodyState& s = *t->sink;
  std::unique_lock lock(s.mutex);
  if (error.empty()) {
    s.eof = true;
  } else {
    s.error = error;
  }
  Settled ready = settle_pending(s);
  s.changed.notify_all();
  lock.unlock();
  complete(ready);
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->sink) return 0;
  std::lock_guard lock(t->sink->mutex);
  return t->sink->closed ? 1 : 0;
}

void run(Transfer* t) {
  CURL* curl = curl_easy_init();
  if (!curl) {
    finish_failed(t, 500, "could not start the request");
    return;
  }
  const std::string agent = std::string(PRODUCT_NAME) + "/" + std::string(VERSION);
  std::string error_text;

  for (int hop = 0;; ++hop) {
    curl_easy_reset(curl);
    char error_buffer[CURL_ERROR_SIZE] = "";
    BodyCall call{t, curl};
    curl_slist* list = nullptr;
    bool typed = false;
    for (auto& [name, value] : t->headers) {
      // curl drops "Name:" with nothing after it; "Name;" sends the empty value.
      const bool empty = value.find_first_not_of(" \t") == std::string::npos;
      list = curl_slist_append(list, (empty ? name + ";" : name + ": " + value).c_str());
      typed = typed || ascii_lower(name) == "content-type";
    }
    // Otherwise curl labels every body it sends as a form.
    if (!typed) list = curl_slist_append(list, "Content-Type:");
    list = curl_slist_append(list, "Expect:");

    curl_easy_setopt(curl, CURLOPT_URL, t->url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // every hop is checked against the scope below
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body_first);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &call);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    if (t->method == "HEAD") {
      curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (t->method == "GET") {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, t->method.c_str());
      if (!t->body.empty() || t->method == "POST" || t->method == "PUT" || t->method == "PATCH") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(t->body.data()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
      }
    }

    t->redirecting = false;
    CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(list);
    if (code == CURLE_OK) head_ready(t, curl);

    if (code != CURLE_OK) {
      error_text = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
      if (t->head_sent) {
        end_body(t, error_text);
        break;
      }
      finish_failed(t, 502, error_text);
      curl_easy_cleanup(curl);
      return;
    }
    if (!t->redirecting) {
      end_body(t, "");
      break;
    }

    // Follow the redirect only within the client's scope.
    char* next = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next);
    std::string target = next ? next : "";
    if (target.empty() || !http_allowed(target)) {
      finish_failed(t, 403, "not allowed: redirected to " + (target.empty() ? t->location : target));
      curl_easy_cleanup(curl);
      return;
    }
    if (hop + 1 >= kMaxRedirects) {
      finish_failed(t, 502, "too many redirects");
      curl_easy_cleanup(curl);
      return;
    }
    // As browsers do: 303 always, and 301/302 after a POST, continue as GET.
    if (t->status == 303 || ((t->status == 301 || t->status == 302) && t->method == "POST")) {
      if (t->method != "HEAD") t->method = "GET";
      t->body.clear();
      std::erase_if(t->headers, [](auto& h) { return ascii_lower(h.first) == "content-type"; });
    }
    // Credentials meant for one server never follow a redirect to another.
    if (!same_origin(t->url, target)) {
      std::erase_if(t->headers, [](auto& h) {
        std::string lower = ascii_lower(h.first);
        return lower == "authorization" || lower == "cookie" || lower == "proxy-authorization";
      });
    }
    t->url = target;
  }

  curl_easy_cleanup(curl);
  on_main_thread([t] {
    g_object_unref(t->request);
    delete t;
  });
}

}  // namespace

void start_http_request(Host&, WebKitURISchemeRequest* request, const std::map<std::string, std::string>& headers,
                        std::vector<uint8_t> body) {
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  auto get = [&](const char* name) {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  };
  auto t = std::make_unique<Transfer>();
  t->url = get("x-quillo-url");
  t->method = get("x-quillo-method");
  if (t->method.empty()) t->method = "GET";
  if (!http_allowed(t->url)) {
    finish_with_text(request, 403, "not allowed: " + t->url);
    return;
  }
  if (!valid_token(t->method)) {
    finish_with_text(request, 400, "invalid method: " + t->method);
    return;
  }
  std::string header_json = get("x-quillo-headers");
  if (!header_json.empty()) {
    json parsed = json::parse(header_json, nullptr, false);
    if (!parsed.is_object()) {
      finish_with_text(request, 400, "invalid request headers");
      return;
    }
    for (auto& [name, value] : parsed.items()) {
      if (!value.is_string() || !valid_token(name) || !valid_value(value.get<std::string>())) {
        finish_with_text(request, 400, "invalid request header: " + name);
        return;
      }
      if (forwarded_request_header(ascii_lower(name))) t->headers.emplace_back(name, value.get<std::string>());
    }
  }
  t->body = std::move(body);
  t->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  std::thread(run, t.release()).detach();
}

}  // namespace quillo::gtk
