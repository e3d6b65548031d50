/*
 * Implements the updater commands. A check reads the release feed on the host's update pool, then
 * on the main thread files any newer release in offers under a fresh id. An install takes such an
 * id and, on the pool, checks the key, signature and version. It then downloads, verifies the
 * archive, extracts and matches the executable, and replaces it. The installing flag blocks a
 * second install while one runs. fetch is a blocking curl GET that follows redirects itself,
 * judging each target and each connected address, with a size cap, cancellation when the host
 * quits, and progress callbacks.
 */
#include "updater.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <chrono>
#include <optional>

#include "connect_guard.h"
#include "host.h"
#include "quillo/http_scope.h"
#include "quillo/json_text.h"
#include "quillo/settings.h"
#include "quillo/update.h"
#include "scheme.h"

namespace quillo::gtk {

namespace {

using json = nlohmann::json;

// Used when the page gives no positive timeout; a page value is capped at 600000 ms.
constexpr long kDefaultCheckMs = 30000;
constexpr size_t kMaxFeed = 1024 * 1024;
constexpr size_t kMaxDownload = 512u * 1024 * 1024;
constexpr std::string_view kProgressEvent = "updater-progress";
constexpr const char* kClosing = "the application is closing";

// Updates found by a check and not yet released; main thread only.
std::map<int64_t, update::Release>& offers() {
  static std::map<int64_t, update::Release> held;
  return held;
}
// Read and incremented only inside check's main-thread callback.
int64_t next_id = 1;
// One installation at a time, whatever the page asks.
std::atomic<bool> installing{false};

// The state fetch shares with its curl callbacks through WRITEDATA and XFERINFODATA, one per fetch
// call.
struct Fetch {
  std::string url;  // the last address asked, after redirects
  long status = 0;
  std::string body;
  std::string error;
  size_t limit = 0;
  std::function<void(curl_off_t)> started;
  std::function<void(size_t)> chunk;
  const std::atomic<bool>* cancel = nullptr;
  bool skipping = false;  // a redirect's own body, never part of the answer
  bool announced = false;
  CURL* curl = nullptr;
};

// The first chunk of each hop reads the status, so a redirect's body is swallowed while the real
// answer announces its length. With a limit of 1024, a body of 1000 and a chunk of 100, 1100
// exceeds 1024, so the transfer is ended with the error already set.
size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* f = static_cast<Fetch*>(user);
  const size_t n = size * count;
  if (!f->announced) {
    f->announced = true;
    long status = 0;
    curl_easy_getinfo(f->curl, CURLINFO_RESPONSE_CODE, &status);
    f->skipping = is_redirect_status(status);
    curl_off_t length = -1;
    curl_easy_getinfo(f->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (!f->skipping && f->started) f->started(length);
  }
  if (f->skipping) return n;
  if (f->body.size() + n > f->limit) {
    f->error = "the answer is larger than expected";
    return 0;  // ends the transfer
  }
  f->body.append(data, n);
  if (f->chunk) f->chunk(n);
  return n;
}

// Returning nonzero aborts the transfer with CURLE_ABORTED_BY_CALLBACK; this only runs because
// NOPROGRESS is 0.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* f = static_cast<Fetch*>(user);
  return f->cancel && f->cancel->load() ? 1 : 0;
}

// A blocking GET on the calling thread, ended early once `cancel` is set.
// `timeout_ms` bounds the whole call, redirects included, when above 0;
// otherwise only a stalled transfer is ended. Every redirect is checked
// before it is followed.
Fetch fetch(std::string url, size_t limit, long timeout_ms, const std::atomic<bool>& cancel,
            std::function<void(curl_off_t)> started = {}, std::function<void(size_t)> chunk = {}) {
  Fetch f;
  f.limit = limit;
  f.started = std::move(started);
  f.chunk = std::move(chunk);
  f.cancel = &cancel;
  f.url = url;
  // Only the first address is judged by http_allowed; redirect targets go through
  // download_redirect_refusal.
  if (!http_allowed(url)) {
    f.error = "the address is not allowed: " + url;
    return f;
  }
  CURL* curl = curl_easy_init();
  if (!curl) {
    f.error = "could not start the download";
    return f;
  }
  f.curl = curl;
  const std::string agent = "Quillo/" + std::string(VERSION);
  const auto begun = std::chrono::steady_clock::now();
  // Outlives the loop: curl keeps the pointer until the handle is cleaned up.
  char error_buffer[CURL_ERROR_SIZE] = {0};
  // A redirect's target name may still resolve to this computer: each hop is
  // checked again on the address it connected to.
  HopGuard guard;
  for (int hop = 0;; ++hop) {
    // The reset drops the previous hop's options, so every option and the guard are set again on
    // each hop.
    curl_easy_reset(curl);
    error_buffer[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // each hop is checked below
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // The remaining share of the budget is used: with 30000 and 29995 spent, 5 ms are left; with
    // 31000 spent, max gives 1 ms, since 0 would mean no limit to curl.
    if (timeout_ms > 0) {
      const long spent = static_cast<long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count());
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, std::max(1L, timeout_ms - spent));
    }
    // Below 1 byte a second for 60 seconds ends the transfer, which is the only bound when
    // timeout_ms is 0.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &f);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &f);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    guard_hop(curl, guard);
    f.announced = false;
    f.skipping = false;
    // A cancellation seen before the hop skips the transfer entirely.
    CURLcode rc = cancel.load() ? CURLE_ABORTED_BY_CALLBACK : curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &f.status);
    // Checked first, so a quitting application reports kClosing even when curl returned another
    // code.
    if (cancel.load()) {
      f.error = kClosing;
      break;
    }
    if (guard.refused) {
      f.error = kRedirectIntoThisComputer;
      break;
    }
    if (rc != CURLE_OK) {
      // An error set by on_data, such as the size cap, is kept over curl's own text.
      if (f.error.empty()) f.error = error_buffer[0] ? error_buffer : curl_easy_strerror(rc);
      break;
    }
    char* next = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next);
    // A final non-2xx answer also ends the loop here; the caller judges f.status.
    if (!is_redirect_status(f.status) || !next) break;
    const std::string target = next;
    std::optional<std::string> refusal = update::download_redirect_refusal(url, target);
    // hop counts from 0, so the refusal comes once hop + 1 reaches kMaxRedirectHops.
    if (!refusal && hop + 1 >= kMaxRedirectHops) refusal = "too many redirects";
    if (refusal) {
      f.error = *refusal;
      break;
    }
    // Records where this hop was served, so the guard judges the next hop accordingly.
    hop_done(curl, guard);
    url = target;
    // read_feed later uses f.url to judge the record by where it actually came from.
    f.url = url;
  }
  curl_easy_cleanup(curl);
  return f;
}

void check(Host& host, const json& args, Respond done) {
  long timeout = kDefaultCheckMs;
  // A timeout of 900000 becomes 600000; a missing, non-numeric or non-positive timeout leaves
  // 30000.
  if (auto t = args.find("timeout"); t != args.end() && t->is_number() && t->get<double>() > 0) {
    timeout = static_cast<long>(std::min(t->get<double>(), 600000.0));
  }
  const std::string running(VERSION);
  // Copied out of host so the pool job does not read host state for these values.
  const std::string program = host.options().executable;
  const std::atomic<bool>* quitting = &host.quitting();
  auto job = [done, timeout, running, program, quitting] {
    Fetch f = fetch(update::feed_address(UPDATE_FEED_URL), kMaxFeed, timeout, *quitting);
    if (!f.error.empty()) {
      done(Reply::failure("the release feed could not be read: " + f.error));
      return;
    }
    // The record is judged by where it actually came from.
    update::FeedAnswer answer = update::read_feed(f.status, f.body, running, f.url);
    if (answer.kind == update::FeedAnswer::Kind::Failure) {
      done(Reply::failure(answer.error));
      return;
    }
    if (answer.kind == update::FeedAnswer::Kind::None) {
      done(Reply::json(json_text({{"available", false}, {"currentVersion", running}})));
      return;
    }
    // Worked out on the pool thread, so the offer already tells the page whether installing could
    // work.
    std::string refusal = update::replace_refusal(program);
    // offers() and next_id are touched only here on the main thread, so they need no lock.
    on_main_thread([done, release = std::move(answer.release), refusal, running]() mutable {
      const int64_t id = next_id++;
      json out = {{"available", true},       {"rid", id},
                  {"currentVersion", running}, {"version", release.version},
                  {"body", release.notes},     {"date", release.date.empty() ? json(nullptr) : json(release.date)},
                  {"installable", refusal.empty()}};
      if (!refusal.empty()) out["refusal"] = refusal;
      offers().emplace(id, std::move(release));
      done(Reply::json(json_text(out)));
    });
  };
  // When the pool refuses the job, the page still gets an answer.
  if (!host.update_pool().post(std::move(job))) done(Reply::failure(kClosing));
}

void emit_progress(Host& host, int64_t id, json event) {
  event["rid"] = id;
  std::string payload = json_text(event);
  // The payload is built on the calling thread; only the emit runs on the main thread.
  on_main_thread([&host, payload] { host.emit(std::string(kProgressEvent), payload); });
}

void download_and_install(Host& host, const json& args, Respond done) {
  auto rid = args.find("rid");
  if (rid == args.end() || !rid->is_number_integer() || !offers().count(rid->get<int64_t>())) {
    done(Reply::failure("no such update"));
    return;
  }
  // exchange sets the flag and returns its old value, so only one caller wins. Every later path
  // must clear it: finish, or the failed post below.
  if (installing.exchange(true)) {
    done(Reply::failure("an update is already being installed"));
    return;
  }
  const int64_t id = rid->get<int64_t>();
  // A copy, so a resources.close during the install does not affect the job.
  update::Release release = offers().at(id);
  const std::string program = host.options().executable;
  const std::string running(VERSION);
  Host* h = &host;
  auto job = [h, id, release, program, running, done] {
    auto finish = [&](std::string error) {
      // Cleared before replying, so the page may retry as soon as it hears of a failure.
      installing = false;
      if (error.empty()) {
        done(Reply::null());
      } else {
        h->log().warn("update not installed: " + error);
        done(Reply::failure(error));
      }
    };
    // Nothing is fetched for a program this user cannot replace.
    if (std::string refusal = update::replace_refusal(program); !refusal.empty()) return finish(refusal);
    std::string error;
    auto key = update::parse_public_key_setting(UPDATE_PUBLIC_KEY, error);
    if (!key) return finish("the built-in release key is unusable: " + error);
    auto signature = update::parse_signature_field(release.signature, error);
    if (!signature) return finish(error);
    // An older release relabelled as new is refused before it is fetched.
    if (std::string why = update::release_refusal(*key, *signature, release.version, running); !why.empty())
      return finish(why);

    // A timeout of 0 leaves only the stall limit, since a large download may take long.
    Fetch f = fetch(
        release.url, kMaxDownload, 0, h->quitting(),
        [h, id](curl_off_t length) {
          // An unknown length (-1) or a zero length reaches the page as null.
          emit_progress(*h, id, {{"event", "Started"}, {"contentLength", length > 0 ? json(length) : json(nullptr)}});
        },
        [h, id](size_t n) { emit_progress(*h, id, {{"event", "Progress"}, {"chunkLength", n}}); });
    if (!f.error.empty()) return finish("the download failed: " + f.error);
    // Also catches a redirect that had no Location, which fetch returns as a plain answer.
    if (f.status < 200 || f.status > 299) return finish("the download answered HTTP " + std::to_string(f.status));
    emit_progress(*h, id, {{"event", "Finished"}});

    std::span<const uint8_t> archive(reinterpret_cast<const uint8_t*>(f.body.data()), f.body.size());
    // The signature covers the whole archive and is checked before anything is extracted from it.
    if (std::string why = update::verify(*key, *signature, archive); !why.empty()) return finish(why);
    auto program_bytes = update::extract_executable(archive, "quillo", error);
    if (!program_bytes) return finish(error);
    // The extracted executable must match the running program's header before it may replace it.
    if (std::string why = update::program_mismatch(*program_bytes, update::running_program_header()); !why.empty())
      return finish(why);
    // An empty string from replace_executable counts as success and replies null.
    finish(update::replace_executable(program, *program_bytes));
  };
  if (!host.update_pool().post(std::move(job))) {
    installing = false;
    done(Reply::failure(kClosing));
  }
}

}  // namespace

// done is moved only for a handled name; any other name returns false with done intact.
bool run_updater(Host& host, const std::string& name, const json& args, Respond& done) {
  if (name == "updater.check") {
    check(host, args, std::move(done));
  } else if (name == "updater.download_and_install") {
    download_and_install(host, args, std::move(done));
  } else if (name == "resources.close") {
    auto rid = args.find("rid");
    // A missing or unknown rid still answers null, so closing twice is harmless.
    if (rid != args.end() && rid->is_number_integer()) offers().erase(rid->get<int64_t>());
    done(Reply::null());
  } else {
    return false;
  }
  return true;
}

}  // namespace quillo::gtk
