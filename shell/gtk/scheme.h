// The quillo:// scheme: the embedded interface (GET) and the page's bridge
// (POST /__bridge/cmd/<name>, /__bridge/fac/<name>, /__bridge/http,
// /__bridge/http-cancel).
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "quillo/reply.h"

namespace quillo::gtk {

class Host;

void register_scheme(WebKitWebContext* context, Host* host);

// Finishes `request` with a reply (JSON, bytes, or a one-line failure with
// `failure_status`). Main thread only.
void finish_with_reply(WebKitURISchemeRequest* request, Reply reply, int failure_status = 400);
// Finishes `request` with a one-line text answer.
void finish_with_text(WebKitURISchemeRequest* request, int status, const std::string& text);

// Runs `fn` on the main thread: right away when called from inside the
// running loop, otherwise queued for it (never on the calling thread).
void on_main_thread(std::function<void()> fn);
// How many on_main_thread() calls wait for the loop.
std::size_t main_thread_backlog();

}  // namespace quillo::gtk
