// A hop checked on its name alone could reach this computer through a name
// that resolves here (/etc/hosts); the guard stops it once connected, before
// a byte of the request is sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "connect_guard.h"

namespace quillo::gtk {
namespace {

// Answers every connection with a small 200 and counts the bytes it received.
class LocalServer {
 public:
  LocalServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    ::listen(fd_, 4);
    thread_ = std::thread([this] {
      for (;;) {
        int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0 || stop_) {
          if (client >= 0) ::close(client);
          return;
        }
        char buffer[4096];
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n > 0) {
          received_ += n;
          const std::string answer = "HTTP/1.1 200 OK\r\ncontent-length: 2\r\nconnection: close\r\n\r\nok";
          (void)!::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
        ::close(client);
      }
    });
  }
  ~LocalServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  long received() const { return received_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<long> received_{0};
  std::thread thread_;
};

TEST(ConnectGuard, AHopFromElsewhereThatReachesThisComputerIsStoppedBeforeSending) {
  LocalServer server;
  // As with "127.0.0.1 files.evil.example" in /etc/hosts.
  const std::string resolve = "files.evil.example:" + std::to_string(server.port()) + ":127.0.0.1";
  const std::string url = "http://files.evil.example:" + std::to_string(server.port()) + "/admin";
  struct Case {
    bool from_elsewhere;
    CURLcode code;
    bool refused;
  } cases[] = {{true, CURLE_ABORTED_BY_CALLBACK, true}, {false, CURLE_OK, false}};
  for (const auto& c : cases) {
    CURL* curl = curl_easy_init();
    curl_slist* hosts = curl_slist_append(nullptr, resolve.c_str());
    curl_easy_setopt(curl, CURLOPT_RESOLVE, hosts);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
    HopGuard guard;
    guard.from_elsewhere = c.from_elsewhere;
    guard_hop(curl, guard);
    const long before = server.received();
    EXPECT_EQ(curl_easy_perform(curl), c.code);
    EXPECT_EQ(guard.refused, c.refused);
    if (c.refused) EXPECT_EQ(server.received(), before);  // not a byte of the request
    // The hop after this one: it was served here.
    hop_done(curl, guard);
    EXPECT_FALSE(guard.from_elsewhere);
    curl_slist_free_all(hosts);
    curl_easy_cleanup(curl);
  }
}

}  // namespace
}  // namespace quillo::gtk
