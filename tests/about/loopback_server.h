// A tiny HTTP/1.1 server on 127.0.0.1 for the update tests: fixed routes, one connection at a
// time, "Connection: close". It stops when destroyed, or by itself after a minute at the latest.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::test {

struct Route {
  int status = 200;
  std::string body;
  bool content_length = true;  // false: chunked, no announced size
  std::size_t piece = 0;       // chunk size when chunked (0: the whole body in one chunk)
};

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  void route(const std::string& path, Route r);
  std::string url(const std::string& path) const;
  std::vector<std::string> requested_paths() const;

 private:
  void serve();
  void answer(int fd);

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> requested_;
  std::thread thread_;
};

}  // namespace corvane::test
