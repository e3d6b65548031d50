// The page's HTTP client: requests the web view itself may not make, limited
// to https:// anywhere and http:// on the local machine. Transfers run on a
// bounded pool of threads, each within an overall time limit and a stall
// limit, and can be cancelled by the page at any moment.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillo::gtk {

class HttpClient {
 public:
  // With `automation`, QUILLO_HTTP_TIME_LIMIT_SECONDS and
  // QUILLO_HTTP_STALL_SECONDS may shorten the limits for tests.
  explicit HttpClient(bool automation);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request described by the x-quillo-url, x-quillo-method and
  // x-quillo-headers request headers with `body`, and finishes `request` with
  // the answer: status in x-quillo-status, headers as a JSON list of pairs in
  // x-quillo-headers, the body streamed as it arrives. x-quillo-transfer
  // names the transfer for cancel(). Main thread.
  void start(WebKitURISchemeRequest* request, const std::map<std::string, std::string>& headers,
             std::vector<uint8_t> body);
  // Ends the transfer the page named `id`, whether or not its answer has
  // begun. Unknown names are ignored. Any thread.
  void cancel(const std::string& id);
  // Cancels every transfer, lets the pool's threads finish and joins them;
  // later requests are refused. Main thread; idempotent.
  void shutdown();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillo::gtk
