#include "http_client.h"

#include "scheme.h"

namespace quillo::gtk {

void start_http_request(Host&, WebKitURISchemeRequest* request, const std::map<std::string, std::string>&,
                        std::vector<uint8_t>) {
  finish_with_text(request, 501, "not available yet");
}

}  // namespace quillo::gtk
