/*
 * Exposes a secret store to the page through secret_get, secret_set and secret_delete. Each
 * command checks its arguments, registers a call with SecretCalls, then hands the store work to a
 * runner. SecretCalls keeps pending calls in deadline order, and its watcher thread answers and
 * cancels any call that outlives the limit. A call gets at most one answer, from whichever comes
 * first: the finished store operation, the timeout, or cancel_all at shutdown.
 */
#include "quillo/secrets.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <utility>

#include "quillo/dispatcher.h"
#include "quillo/paths.h"
#include "quillo/settings.h"

namespace quillo {

namespace {

// Reads `key` (and optionally `value`) or answers the argument error; an
// empty key cannot address an item.
std::optional<std::string> key_of(const CommandArgs& args, const Respond& respond) {
  std::string error;
  auto key = args.text("key", error);
  // On every failure the reply has already been sent here, so callers just return.
  if (!key) {
    respond(Reply::failure(error));
    return std::nullopt;
  }
  if (key->empty()) {
    respond(Reply::failure(EMPTY_SECRET_KEY_ERROR));
    return std::nullopt;
  }
  if (key->find('\0') != std::string::npos) {
    respond(Reply::failure(NUL_IN_SECRET_ERROR));
    return std::nullopt;
  }
  return key;
}

}  // namespace

bool SecretCancel::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void SecretCancel::on_cancel(std::function<void()> action) {
  std::lock_guard lock(mutex_);
  action_ = std::move(action);
  // An action registered after cancellation runs at once. Actions run with the mutex held, so they
  // must not call back into this object.
  if (cancelled_ && action_) action_();
}

void SecretCancel::cancel() {
  std::lock_guard lock(mutex_);
  if (cancelled_) return;
  cancelled_ = true;
  // Only the first cancel runs the action.
  if (action_) action_();
}

struct SecretCalls::Call {
  SecretCancel cancel;
  std::function<void(Reply)> respond;
  std::chrono::steady_clock::time_point deadline;
  std::atomic<bool> answered{false};

  // Only the first answer goes out.
  bool answer(Reply reply) {
    // exchange tests and marks in one step, so when the watcher, finish and cancel_all race, only
    // one sends.
    if (answered.exchange(true)) return false;
    respond(std::move(reply));
    return true;
  }
};

SecretCalls::SecretCalls(std::chrono::milliseconds limit) : limit_(limit) {
  timer_ = std::thread([this] { watch(); });
}

SecretCalls::~SecretCalls() {
  // Pending calls are answered and closing_ set before the watcher is told to stop and joined.
  cancel_all();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  timer_.join();
}

void SecretCalls::cancel_all() {
  std::list<std::shared_ptr<Call>> calls;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    // Swapped out so the answers and cancel actions run without the mutex held.
    calls.swap(calls_);
  }
  for (auto& call : calls) {
    call->answer(Reply::failure(SECRET_CLOSING_ERROR));
    call->cancel.cancel();
  }
}

std::shared_ptr<SecretCalls::Call> SecretCalls::begin(std::function<void(Reply)> respond) {
  auto call = std::make_shared<Call>();
  call->respond = std::move(respond);
  call->deadline = std::chrono::steady_clock::now() + limit_;
  {
    std::lock_guard lock(mutex_);
    if (!closing_) {
      calls_.push_back(call);  // the limit is the same for all: the list stays in deadline order
      // Wakes the watcher, which may be waiting on an empty list.
      changed_.notify_all();
      return call;
    }
  }
  // Once closing, the call is answered with the closing error at once, and nullptr tells the
  // command to stop.
  call->answer(Reply::failure(SECRET_CLOSING_ERROR));
  return nullptr;
}

void SecretCalls::finish(const std::shared_ptr<Call>& call, Reply reply) {
  {
    std::lock_guard lock(mutex_);
    // Removed so the watcher no longer times it out. If it already timed out, answer drops this
    // reply.
    calls_.remove(call);
  }
  call->answer(std::move(reply));
}

bool SecretCalls::abandoned(const std::shared_ptr<Call>& call) {
  {
    std::lock_guard lock(mutex_);
    if (closing_) return true;
  }
  // Lets the worker skip store work for a call that has already timed out or been cancelled.
  return call->cancel.cancelled();
}

void SecretCalls::watch() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (calls_.empty()) {
      changed_.wait(lock);
      continue;
    }
    auto first = calls_.front();
    if (std::chrono::steady_clock::now() < first->deadline) {
      // Any wakeup, whether a new call or stop, loops back and checks the front again.
      changed_.wait_until(lock, first->deadline);
      continue;
    }
    // Popped under the lock so finish and cancel_all no longer see it.
    calls_.pop_front();
    lock.unlock();
    // Answered before the store is told to stop waiting: the page hears at
    // the limit even from a store that ignores the cancellation.
    first->answer(Reply::failure(SECRET_TIMED_OUT_ERROR));
    first->cancel.cancel();
    lock.lock();
  }
}

void register_secret_commands(Dispatcher& dispatcher, SecretStore& store, SecretCalls& calls, SecretRunner run) {
  // Without a runner, store work runs inline on the dispatching thread; all three commands share
  // one runner. store and calls are captured by reference, so both must outlive these commands.
  auto runner = std::make_shared<SecretRunner>(run ? std::move(run) : SecretRunner([](std::function<void()> task) {
    task();
  }));

  dispatcher.add("secret_get", [&store, &calls, runner](CommandRequest request, Respond respond) {
    CommandArgs args(request);
    auto key = key_of(args, respond);
    if (!key) return;
    auto call = calls.begin(std::move(respond));
    if (!call) return;
    (*runner)([&store, &calls, call, key = std::move(*key)] {
      if (calls.abandoned(call)) return calls.finish(call, Reply::failure(SECRET_CLOSING_ERROR));
      auto found = store.get(APP_IDENTIFIER, key, call->cancel);
      if (!found.error.empty()) return calls.finish(call, Reply::failure(found.error));
      if (!found.value) return calls.finish(call, Reply::null());
      // A value that is not valid UTF-8 is refused with utf8_error's message instead of being
      // encoded into JSON.
      if (auto bad = utf8_error(*found.value)) return calls.finish(call, Reply::failure(*bad));
      // Found values go out as a JSON string; a missing item answers null.
      calls.finish(call, Reply::json(nlohmann::json(*found.value).dump()));
    });
  });

  dispatcher.add("secret_set", [&store, &calls, runner](CommandRequest request, Respond respond) {
    CommandArgs args(request);
    std::string error;
    auto key = args.text("key", error);
    if (!key) return respond(Reply::failure(error));
    auto value = args.text("value", error);
    if (!value) return respond(Reply::failure(error));
    if (key->empty()) return respond(Reply::failure(EMPTY_SECRET_KEY_ERROR));
    // Key and value are both read before any check, so a missing value is reported even when the
    // key is empty.
    if (key->find('\0') != std::string::npos || value->find('\0') != std::string::npos)
      return respond(Reply::failure(NUL_IN_SECRET_ERROR));
    auto call = calls.begin(std::move(respond));
    if (!call) return;
    (*runner)([&store, &calls, call, key = std::move(*key), value = std::move(*value)] {
      if (calls.abandoned(call)) return calls.finish(call, Reply::failure(SECRET_CLOSING_ERROR));
      if (auto failure = store.set(APP_IDENTIFIER, key, value, call->cancel))
        return calls.finish(call, Reply::failure(*failure));
      calls.finish(call, Reply::null());
    });
  });

  dispatcher.add("secret_delete", [&store, &calls, runner](CommandRequest request, Respond respond) {
    CommandArgs args(request);
    auto key = key_of(args, respond);
    if (!key) return;
    auto call = calls.begin(std::move(respond));
    if (!call) return;
    (*runner)([&store, &calls, call, key = std::move(*key)] {
      if (calls.abandoned(call)) return calls.finish(call, Reply::failure(SECRET_CLOSING_ERROR));
      if (auto failure = store.remove(APP_IDENTIFIER, key, call->cancel))
        return calls.finish(call, Reply::failure(*failure));
      calls.finish(call, Reply::null());
    });
  });
}

}  // namespace quillo
