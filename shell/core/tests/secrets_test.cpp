/*
 * Checks the secret_get, secret_set and secret_delete commands, which register_secret_commands
 * binds to a SecretStore through a Dispatcher. Keys are stored under the APP_IDENTIFIER service.
 * Arguments are validated before the store is reached, and store failures come back as the reply
 * text. With a posting function, store calls run in order on a WorkerPool thread, and SecretCalls
 * answers any call that passes its time limit, or every call once cancel_all runs, with fixed
 * errors.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "quillo/dispatcher.h"
#include "quillo/secrets.h"
#include "quillo/settings.h"
#include "quillo/worker_pool.h"
#include "test_support.h"

namespace quillo {
namespace {

using testing::call;
using testing::json_request;

// Items keyed by (service, account), like the real stores.
struct FakeStore : SecretStore {
  // Records the calling thread. A non-empty refusal makes every operation fail with that text, and
  // a missing item gives an empty Lookup.
  Lookup get(std::string_view service, std::string_view account, SecretCancel&) override {
    threads.push_back(std::this_thread::get_id());
    if (!refusal.empty()) return {std::nullopt, refusal};
    auto it = items.find({std::string(service), std::string(account)});
    if (it == items.end()) return {};
    return {it->second, ""};
  }
  std::optional<std::string> set(std::string_view service, std::string_view account, std::string_view value,
                                 SecretCancel&) override {
    if (!refusal.empty()) return refusal;
    items[{std::string(service), std::string(account)}] = std::string(value);
    return std::nullopt;
  }
  std::optional<std::string> remove(std::string_view service, std::string_view account, SecretCancel&) override {
    if (!refusal.empty()) return refusal;
    items.erase({std::string(service), std::string(account)});
    return std::nullopt;
  }

  std::map<std::pair<std::string, std::string>, std::string> items;
  std::string refusal;
  std::vector<std::thread::id> threads;
};

class Secrets : public ::testing::Test {
 protected:
  // Registered without a posting function.
  Secrets() { register_secret_commands(dispatcher_, store_, calls_); }
  Reply run(const char* name, const std::string& json) { return call(dispatcher_, json_request(name, json)); }

  FakeStore store_;
  SecretCalls calls_;
  Dispatcher dispatcher_;
};

// Getting a missing key gives JSON null, a second set replaces the first under the same single
// entry, and deleting an absent key still succeeds.
TEST_F(Secrets, SetGetReplaceAndDelete) {
  EXPECT_EQ(run("secret_get", R"({"key":"session-token"})").text, "null");
  EXPECT_EQ(run("secret_set", R"({"key":"session-token","value":"first"})").text, "null");
  // Hebrew letters and an emoji come back unchanged.
  EXPECT_EQ(run("secret_set", "{\"key\":\"session-token\",\"value\":\"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x94\x91\"}").text, "null");
  EXPECT_EQ(run("secret_get", R"({"key":"session-token"})").text, "\"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x94\x91\"");
  EXPECT_EQ(store_.items.size(), 1u);
  EXPECT_EQ(store_.items.begin()->first.first, std::string(APP_IDENTIFIER));

  EXPECT_EQ(run("secret_delete", R"({"key":"session-token"})").text, "null");
  EXPECT_EQ(run("secret_delete", R"({"key":"session-token"})").text, "null");
  EXPECT_EQ(run("secret_get", R"({"key":"session-token"})").text, "null");
}

// An entry under another service is neither returned nor removed.
TEST_F(Secrets, OtherServicesAreNeitherReadNorDeleted) {
  store_.items[{"com.other.app", "session-token"}] = "theirs";
  EXPECT_EQ(run("secret_get", R"({"key":"session-token"})").text, "null");
  run("secret_delete", R"({"key":"session-token"})");
  EXPECT_EQ(store_.items.size(), 1u);
}

// The "bad" entry holds an invalid byte, so reading it reports the UTF-8 error rather than
// returning the value.
TEST_F(Secrets, Failures) {
  store_.items[{std::string(APP_IDENTIFIER), "bad"}] = "\xFF";
  struct Case {
    const char* name;
    const char* json;
    std::string error;
  } cases[] = {
      {"secret_get", R"({"key":""})", EMPTY_SECRET_KEY_ERROR},
      {"secret_set", R"({"key":"","value":"v"})", EMPTY_SECRET_KEY_ERROR},
      {"secret_delete", R"({"key":""})", EMPTY_SECRET_KEY_ERROR},
      {"secret_set", R"({"key":"k","value":"a\u0000b"})", NUL_IN_SECRET_ERROR},
      {"secret_set", R"({"key":"k\u0000x","value":"v"})", NUL_IN_SECRET_ERROR},
      {"secret_get", R"({"key":"k\u0000x"})", NUL_IN_SECRET_ERROR},
      {"secret_get", R"({"key":"bad"})", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"secret_get", "{}", "invalid args `key` for command `secret_get`: missing field `key`"},
      {"secret_set", R"({"key":"k"})", "invalid args `value` for command `secret_set`: missing field `value`"},
      {"secret_set", R"({"key":"k","value":7})",
       "invalid args `value` for command `secret_set`: invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.name, c.json).text, c.error) << c.name << " " << c.json;
  // Only the pre-seeded "bad" entry remains, so no failed set reached the store.
  EXPECT_EQ(store_.items.size(), 1u);  // nothing half-stored

  // The store's own error text becomes the reply, and the reply is marked as a failure.
  store_.refusal = "The keyring is locked";
  for (const char* name : {"secret_get", "secret_set", "secret_delete"}) {
    Reply r = run(name, R"({"key":"k","value":"v"})");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.text, "The keyring is locked") << name;
  }
}

// The host's form: every store call on one other thread, in posted order, so
// the calling (window) thread never waits on a keyring prompt.
TEST(SecretsOffThread, StoreCallsRunInOrderOffTheCallingThread) {
  // A one-thread pool makes the posted store calls run in the order they were posted.
  FakeStore store;
  SecretCalls calls;
  Dispatcher dispatcher;
  WorkerPool thread(1);
  register_secret_commands(dispatcher, store, calls,
                           [&thread](std::function<void()> task) { thread.post(std::move(task)); });

  std::mutex mutex;
  std::vector<std::string> answers;
  std::promise<void> done;
  auto collect = [&](Reply r) {
    std::lock_guard lock(mutex);
    answers.push_back(r.text);
    // The fourth answer releases the wait below.
    if (answers.size() == 4) done.set_value();
  };
  dispatcher.dispatch(json_request("secret_set", R"({"key":"k","value":"one"})"), collect);
  dispatcher.dispatch(json_request("secret_set", R"({"key":"k","value":"two"})"), collect);
  dispatcher.dispatch(json_request("secret_get", R"({"key":"k"})"), collect);
  dispatcher.dispatch(json_request("secret_delete", R"({"key":"k"})"), collect);
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(answers, (std::vector<std::string>{"null", "null", "\"two\"", "null"}));
  // Only get records the thread, so exactly one entry is expected.
  ASSERT_EQ(store.threads.size(), 1u);
  EXPECT_NE(store.threads[0], std::this_thread::get_id());
  EXPECT_TRUE(store.items.empty());
}

// A keyring whose prompt nobody answers: every call waits until it is
// cancelled, then fails as libsecret does.
struct SilentStore : SecretStore {
  // Registers a cancel callback, bumps waiting so tests can tell a call is inside the store, then
  // blocks until the callback sets done. The callback is cleared before returning because it
  // refers to done, a local that is gone once wait returns.
  std::string wait(SecretCancel& cancel) {
    bool done = false;  // guarded by `mutex`
    cancel.on_cancel([&] {
      std::lock_guard inner(mutex);
      done = true;
      ++cancelled;
      changed.notify_all();
    });
    std::unique_lock lock(mutex);
    ++waiting;
    changed.notify_all();
    changed.wait(lock, [&] { return done; });
    lock.unlock();
    cancel.on_cancel({});
    return "Operation was cancelled";
  }
  Lookup get(std::string_view, std::string_view, SecretCancel& cancel) override { return {std::nullopt, wait(cancel)}; }
  std::optional<std::string> set(std::string_view, std::string_view, std::string_view, SecretCancel& cancel) override {
    return wait(cancel);
  }
  std::optional<std::string> remove(std::string_view, std::string_view, SecretCancel& cancel) override {
    return wait(cancel);
  }

  std::mutex mutex;
  std::condition_variable changed;
  int waiting = 0;
  int cancelled = 0;
};

// Answers in the order they come, from any thread.
struct Answers {
  // Called from whichever thread answers; the mutex keeps arrival order.
  void operator()(Reply r) {
    std::lock_guard lock(mutex);
    texts.push_back(r.text);
    changed.notify_all();
  }
  // Returns after 20 seconds even if fewer than n answers arrived, so a lost answer fails the
  // comparison instead of hanging.
  std::vector<std::string> wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return texts.size() >= n; });
    return texts;
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> texts;
};

// With a 50 ms limit, each call is answered with SECRET_TIMED_OUT_ERROR. A call may time out while
// still queued, so only at least one is required to reach the store.
TEST(SecretsOffThread, AStoreThatNeverAnswersIsCancelledAtTheLimitAndLaterCallsStillAnswer) {
  SilentStore store;
  SecretCalls calls(std::chrono::milliseconds(50));
  Dispatcher dispatcher;
  WorkerPool thread(1);
  register_secret_commands(dispatcher, store, calls,
                           [&thread](std::function<void()> task) { thread.post(std::move(task)); });
  Answers answers;
  auto collect = [&answers](Reply r) { answers(std::move(r)); };
  // Three calls queue behind one another on the store's thread.
  dispatcher.dispatch(json_request("secret_get", R"({"key":"session-token"})"), collect);
  dispatcher.dispatch(json_request("secret_set", R"({"key":"session-token","value":"v"})"), collect);
  dispatcher.dispatch(json_request("secret_delete", R"({"key":"session-token"})"), collect);
  EXPECT_EQ(answers.wait_for(3), std::vector<std::string>(3, SECRET_TIMED_OUT_ERROR));
  // The store was told to stop waiting each time it was reached, so its thread is free again.
  thread.shutdown();
  // Every call that reached the store was cancelled, so none is still blocking the thread.
  EXPECT_EQ(store.cancelled, store.waiting);
  EXPECT_GE(store.waiting, 1);
}

TEST(SecretsOffThread, QuittingAnswersAndCancelsEveryCallAtOnce) {
  SilentStore store;
  // A one-hour limit means only cancel_all can end these calls.
  SecretCalls calls(std::chrono::hours(1));
  Dispatcher dispatcher;
  WorkerPool thread(1);
  register_secret_commands(dispatcher, store, calls,
                           [&thread](std::function<void()> task) { thread.post(std::move(task)); });
  Answers answers;
  auto collect = [&answers](Reply r) { answers(std::move(r)); };
  dispatcher.dispatch(json_request("secret_get", R"({"key":"session-token"})"), collect);
  dispatcher.dispatch(json_request("secret_get", R"({"key":"other"})"), collect);
  {
    // The first call is inside the store, waiting for the prompt.
    std::unique_lock lock(store.mutex);
    // Waits until the first call is blocked inside the store, so cancel_all meets one running call
    // and one queued call.
    store.changed.wait(lock, [&] { return store.waiting == 1; });
  }
  calls.cancel_all();
  EXPECT_EQ(answers.wait_for(2), std::vector<std::string>(2, SECRET_CLOSING_ERROR));
  // The store's thread can be joined: nothing waits for ever.
  thread.shutdown();
  // The queued call was answered without ever reaching the store.
  EXPECT_EQ(store.waiting, 1);  // the queued call never reached the store
  EXPECT_EQ(store.cancelled, 1);
  // Later calls are refused at once.
  EXPECT_EQ(call(dispatcher, json_request("secret_get", R"({"key":"k"})")).text, SECRET_CLOSING_ERROR);
}

}  // namespace
}  // namespace quillo
