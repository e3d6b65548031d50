// The page's HTTP client: requests the web view itself may not make, limited
// to https:// anywhere and http:// on the local machine.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quillo::gtk {

class Host;

// Sends the request described by the x-quillo-url, x-quillo-method and
// x-quillo-headers request headers with `body`, and finishes `request` with
// the answer: status in x-quillo-status, headers as a JSON list of pairs in
// x-quillo-headers, the body streamed as it arrives.
void start_http_request(Host& host, WebKitURISchemeRequest* request,
                        const std::map<std::string, std::string>& headers, std::vector<uint8_t> body);

}  // namespace quillo::gtk
