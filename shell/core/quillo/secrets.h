// The secret commands secret_get, secret_set and secret_delete over the
// platform's secret store (the login Keychain on macOS, the Secret Service on
// Linux). Every secret lives under the service APP_IDENTIFIER, one item per key.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace quillo {

class Dispatcher;
struct Reply;

// Lets a store call that waits (for a keyring prompt, a service that does not
// answer) be abandoned. Thread-safe.
class SecretCancel {
 public:
  bool cancelled() const;
  // `action` runs, under this token's lock, when the call is cancelled, or at
  // once when it already is; an empty action clears it. A store sets one
  // before it waits and clears it before it returns.
  void on_cancel(std::function<void()> action);
  void cancel();

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  std::function<void()> action_;
};

// Implemented per platform. Errors are the store's own one-line texts. Each
// call gives up, with any error, once `cancel` fires.
struct SecretStore {
  struct Lookup {
    std::optional<std::string> value;  // raw bytes as stored; nullopt: no such item
    std::string error;                 // non-empty: the read failed
  };

  virtual ~SecretStore() = default;
  virtual Lookup get(std::string_view service, std::string_view account, SecretCancel& cancel) = 0;
  // Creates the item or replaces its value; returns an error text on failure.
  virtual std::optional<std::string> set(std::string_view service, std::string_view account,
                                         std::string_view value, SecretCancel& cancel) = 0;
  // Deleting a missing item succeeds; returns an error text on failure.
  virtual std::optional<std::string> remove(std::string_view service, std::string_view account,
                                            SecretCancel& cancel) = 0;
};

inline constexpr const char* SECRET_TIMED_OUT_ERROR = "The keyring did not answer in time";
inline constexpr const char* SECRET_CLOSING_ERROR = "The application is closing";
// Long enough to answer a keyring's unlock prompt.
inline constexpr std::chrono::seconds SECRET_TIME_LIMIT{30};

// The secret calls under way. Each answers within the time limit counted from
// when it was asked, whether the store answers or not: a prompt nobody
// answers, or a store that never replies, is cancelled then, and the calls
// queued behind it still get their answers in time. Thread-safe.
class SecretCalls {
 public:
  explicit SecretCalls(std::chrono::milliseconds limit = SECRET_TIME_LIMIT);
  // Same as cancel_all(), then stops the timer thread.
  ~SecretCalls();
  SecretCalls(const SecretCalls&) = delete;
  SecretCalls& operator=(const SecretCalls&) = delete;

  // Quitting: every call under way or queued answers SECRET_CLOSING_ERROR at
  // once and its store call is cancelled; later calls are refused the same way.
  void cancel_all();

  struct Call;
  // A new call answering through `respond`; nullptr (already answered) when closing.
  std::shared_ptr<Call> begin(std::function<void(Reply)> respond);
  // The store's answer; dropped when the call was answered already.
  void finish(const std::shared_ptr<Call>& call, Reply reply);
  // True when the call was answered without the store (time limit, quitting):
  // the store is then not asked at all.
  bool abandoned(const std::shared_ptr<Call>& call);

 private:
  void watch();

  const std::chrono::milliseconds limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::list<std::shared_ptr<Call>> calls_;  // in order of deadline
  bool closing_ = false;
  bool stopping_ = false;
  std::thread timer_;
};

inline constexpr const char* EMPTY_SECRET_KEY_ERROR = "No secret can be stored under an empty key";
// The keyring stores C strings: a NUL would silently cut the key or value short.
inline constexpr const char* NUL_IN_SECRET_ERROR = "A secret can't contain a NUL character";

// Runs a store call somewhere and returns at once. The host gives one
// dedicated thread that runs the calls in the order they were posted, so a
// keyring unlock prompt never freezes the window and two calls for the same
// key never interleave.
using SecretRunner = std::function<void(std::function<void()>)>;

// Registers the three commands. The arguments are checked on the calling
// thread; the store is reached through `run` (inline when none is given),
// each call limited and cancelled through `calls`. Nothing logs a key or a
// value. `store` and `calls` must outlive the dispatcher and every call
// posted to `run`.
void register_secret_commands(Dispatcher& dispatcher, SecretStore& store, SecretCalls& calls,
                              SecretRunner run = {});

}  // namespace quillo
