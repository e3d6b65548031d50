#include "http_client.h"

#include "connect_guard.h"

#include <curl/curl.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "quillo/http_scope.h"
#include "quillo/paths.h"
#include "quillo/settings.h"
#include "quillo/worker_pool.h"
#include "scheme.h"

namespace quillo::gtk {

namespace {

constexpr size_t kMaxBuffered = 4 * 1024 * 1024;  // the transfer waits while the page is this far behind
// Transfers at once, and how many more may wait for a free one.
constexpr size_t kTransferThreads = 6;
constexpr size_t kMaxWaiting = 64;
// A transfer ends with an error when it takes longer than this overall, or
// when nothing moves (no byte from the server, or none taken by the page) for
// the stall limit.
constexpr long kTimeLimitSeconds = 600;
constexpr long kStallSeconds = 60;
constexpr long kConnectSeconds = 30;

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
// One request, run on a thread of the client's pool.
struct Transfer {
  WebKitURISchemeRequest* request = nullptr;  // owned; released on the main thread
  std::string id;                              // the page's name for it, to cancel it
  std::string url;
  std::string method;
  HeaderList headers;
  std::vector<uint8_t> body;
  long time_limit = kTimeLimitSeconds;
  long stall = kStallSeconds;
  std::atomic<bool> cancelled{false};
  bool reader_stalled = false;

  // The response being received.
  long status = 0;
  HeaderList response_headers;
  std::string location;
  bool redirecting = false;
  bool head_sent = false;
  BodyPtr sink;  // set with the head, under the client's lock
};

}  // namespace

struct HttpClient::Impl {
  std::mutex mutex;
  std::map<std::string, Transfer*> running;  // by id, while on a pool thread
  long time_limit = kTimeLimitSeconds;
  long stall = kStallSeconds;
  WorkerPool pool{kTransferThreads, kMaxWaiting};
  bool stopped = false;
  unsigned long unnamed = 0;
};

namespace {

void finish_failed(Transfer* t, int status, std::string message) {
  on_main_thread([t, status, message = std::move(message)] {
    finish_with_text(t->request, status, message);
    g_object_unref(t->request);
    delete t;
  });
}

// Hands the status and headers to the page with the body stream; the body
// follows through the stream.
void send_head(HttpClient::Impl& client, Transfer* t) {
  t->head_sent = true;
  json pairs = json::array();
  for (auto& [name, value] : t->response_headers) pairs.push_back({name, value});
  std::string header_json = pairs.dump(-1, ' ', true, json::error_handler_t::replace);
  long status = t->status;
  GInputStream* stream = G_INPUT_STREAM(g_object_new(quillo_body_stream_get_type(), nullptr));
  {
    std::lock_guard lock(client.mutex);
    t->sink = *reinterpret_cast<QuilloBodyStream*>(stream)->body;
  }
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
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {  // a new response begins (after 100 Continue or a redirect)
    t->response_headers.clear();
    t->location.clear();
    return size * count;
  }
  auto header = parse_response_header_line(line);
  if (!header) return size * count;
  if (header->first == "location") t->location = header->second;
  if (forwarded_response_header(header->first)) t->response_headers.push_back(std::move(*header));
  return size * count;
}

struct BodyCall {
  HttpClient::Impl* client;
  Transfer* transfer;
  CURL* curl;
};

// Called before the first body byte, or once the transfer ends without one.
void head_ready(HttpClient::Impl& client, Transfer* t, CURL* curl) {
  if (t->head_sent || t->redirecting) return;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &t->status);
  if (is_redirect_status(t->status) && !t->location.empty()) {
    t->redirecting = true;  // its body is dropped; the next hop is checked first
    return;
  }
  send_head(client, t);
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* call = static_cast<BodyCall*>(user);
  Transfer* t = call->transfer;
  head_ready(*call->client, t, call->curl);
  size_t n = size * count;
  if (t->redirecting) return n;
  BodyState& s = *t->sink;
  std::unique_lock lock(s.mutex);
  // A page that stops reading holds the transfer no longer than the stall limit.
  bool room = s.changed.wait_for(lock, std::chrono::seconds(t->stall), [&] {
    return s.closed || s.buffered < kMaxBuffered || t->cancelled;
  });
  if (!room) t->reader_stalled = true;
  if (!room || s.closed || t->cancelled) return 0;  // abort the transfer
  s.chunks.emplace_back(reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + n);
  s.buffered += n;
  Settled ready = settle_pending(s);
  lock.unlock();
  complete(ready);
  return n;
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
  if (t->cancelled) return 1;
  if (!t->sink) return 0;
  std::lock_guard lock(t->sink->mutex);
  return t->sink->closed ? 1 : 0;
}

std::string failure_text(Transfer* t, CURLcode code, const char* error_buffer) {
  if (t->cancelled) return "the request was cancelled";
  if (t->reader_stalled) return "the page stopped reading the answer";
  if (code == CURLE_OPERATION_TIMEDOUT) {
    return "the server did not answer in time (" + std::string(error_buffer[0] ? error_buffer : curl_easy_strerror(code)) + ")";
  }
  return error_buffer[0] ? error_buffer : curl_easy_strerror(code);
}

void run(HttpClient::Impl& client, Transfer* t) {
  auto forget = [&] {
    std::lock_guard lock(client.mutex);
    client.running.erase(t->id);
  };
  CURL* curl = curl_easy_init();
  if (!curl) {
    forget();
    finish_failed(t, 500, "could not start the request");
    return;
  }
  const std::string agent = std::string(PRODUCT_NAME) + "/" + std::string(VERSION);
  const auto started = std::chrono::steady_clock::now();
  // How the transfer ends: an error answer before the head reached the page
  // (status and text), or the body finished, cut short by `body_error`.
  std::optional<std::pair<int, std::string>> failure;
  std::string body_error;

  // Outlives the loop: curl keeps the pointer until the handle is cleaned up.
  char error_buffer[CURL_ERROR_SIZE] = "";
  // Every hop after a redirect is checked again on the address reached.
  HopGuard guard;

  for (int hop = 0;; ++hop) {
    curl_easy_reset(curl);
    error_buffer[0] = '\0';
    BodyCall call{&client, t, curl};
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

    // The overall limit counts every hop.
    const long spent_ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    const long left_ms = std::max(1L, t->time_limit * 1000 - spent_ms);

    curl_easy_setopt(curl, CURLOPT_URL, t->url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // every hop is checked against the scope below
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, std::min(kConnectSeconds, t->time_limit));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, left_ms);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, t->stall);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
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

    guard_hop(curl, guard);

    t->redirecting = false;
    CURLcode code = t->cancelled ? CURLE_ABORTED_BY_CALLBACK : curl_easy_perform(curl);
    curl_slist_free_all(list);
    if (guard.refused) {
      failure = {403, kRedirectIntoThisComputer};
      break;
    }
    if (code == CURLE_OK) head_ready(client, t, curl);

    if (code != CURLE_OK) {
      std::string error_text = failure_text(t, code, error_buffer);
      if (t->head_sent) {
        body_error = std::move(error_text);
      } else {
        failure = {t->cancelled ? 499 : 502, std::move(error_text)};
      }
      break;
    }
    if (!t->redirecting) break;

    // Follow the redirect only within the client's scope.
    char* next = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next);
    std::string target = next ? next : "";
    std::optional<std::string> refusal = target.empty()
                                             ? std::optional<std::string>("not allowed: redirected to " + t->location)
                                             : redirect_refusal(t->url, target);
    // As browsers do: 303 always, and 301/302 after a POST, continue as GET.
    if (!refusal && (t->status == 303 || ((t->status == 301 || t->status == 302) && t->method == "POST"))) {
      if (t->method != "HEAD") t->method = "GET";
      t->body.clear();
      std::erase_if(t->headers, [](auto& h) { return ascii_lower(h.first) == "content-type"; });
    }
    // Keys and credentials meant for one server never follow a redirect to
    // another, and neither does a request body.
    if (!refusal && !same_origin(t->url, target)) {
      if (!t->body.empty()) refusal = "not allowed: a redirect to another server would resend the request's body";
      t->headers = cross_origin_headers(t->headers);
    }
    if (refusal) {
      failure = {403, std::move(*refusal)};
      break;
    }
    if (hop + 1 >= kMaxRedirectHops) {
      failure = {502, "too many redirects"};
      break;
    }
    hop_done(curl, guard);
    t->url = target;
  }

  curl_easy_cleanup(curl);
  // Off the list before the answer goes out: the main thread frees the
  // transfer once it is answered.
  forget();
  if (failure) {
    finish_failed(t, failure->first, std::move(failure->second));
    return;
  }
  end_body(t, body_error);
  on_main_thread([t] {
    g_object_unref(t->request);
    delete t;
  });
}

long seconds_from_environment(const char* name, long fallback) {
  const char* value = std::getenv(name);
  if (!value || !*value) return fallback;
  char* end = nullptr;
  long n = std::strtol(value, &end, 10);
  return end && *end == '\0' && n > 0 ? n : fallback;
}

}  // namespace

HttpClient::HttpClient(bool automation) : impl_(std::make_unique<Impl>()) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Tests driving the window shorten the limits rather than wait minutes.
  if (automation) {
    impl_->time_limit = seconds_from_environment("QUILLO_HTTP_TIME_LIMIT_SECONDS", kTimeLimitSeconds);
    impl_->stall = seconds_from_environment("QUILLO_HTTP_STALL_SECONDS", kStallSeconds);
  }
}

HttpClient::~HttpClient() { shutdown(); }

void HttpClient::start(WebKitURISchemeRequest* request, const std::map<std::string, std::string>& headers,
                       std::vector<uint8_t> body) {
  auto get = [&](const char* name) {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  };
  auto t = std::make_unique<Transfer>();
  t->id = get("x-quillo-transfer");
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
  std::string error;
  auto list = page_request_headers(get("x-quillo-headers"), error);
  if (!list) {
    finish_with_text(request, 400, error);
    return;
  }
  t->headers = std::move(*list);
  t->body = std::move(body);
  t->time_limit = impl_->time_limit;
  t->stall = impl_->stall;

  std::lock_guard lock(impl_->mutex);
  if (impl_->stopped) {
    finish_with_text(request, 503, "the application is closing");
    return;
  }
  // Every transfer is listed, so quitting can cancel it; the page names the
  // ones it may want to cancel itself.
  t->id = t->id.empty() ? "shell-" + std::to_string(++impl_->unnamed) : "page-" + t->id;
  if (impl_->running.count(t->id)) {
    finish_with_text(request, 400, "a request with this name is already running");
    return;
  }
  t->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  Transfer* raw = t.get();
  impl_->running[t->id] = raw;
  Impl* client = impl_.get();
  if (!impl_->pool.post([client, raw] { run(*client, raw); })) {
    impl_->running.erase(raw->id);
    g_object_unref(raw->request);
    finish_with_text(request, 503, "too many requests at once");
    return;
  }
  t.release();
}

void HttpClient::cancel(const std::string& id) {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->running.find("page-" + id);
  if (it == impl_->running.end()) return;
  Transfer* t = it->second;
  t->cancelled = true;
  if (t->sink) {
    std::lock_guard body_lock(t->sink->mutex);
    t->sink->changed.notify_all();
  }
}

void HttpClient::shutdown() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopped) return;
    impl_->stopped = true;
    for (auto& [id, t] : impl_->running) {
      t->cancelled = true;
      if (t->sink) {
        std::lock_guard body_lock(t->sink->mutex);
        t->sink->changed.notify_all();
      }
    }
  }
  // Queued transfers start, see the flag and end at once.
  impl_->pool.shutdown();
}

}  // namespace quillo::gtk
