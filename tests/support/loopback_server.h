// A small HTTP/1.1 server on 127.0.0.1 for the tests: fixed routes, one connection at
// a time, every request recorded with its headers in order. It never connects anywhere, stops
// by itself after a bounded number of requests or minutes, and when destroyed.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::test {

struct Route {
  Route() = default;
  Route(int status_, std::string body_, std::string location_ = {}, std::size_t missing_bytes_ = 0)
      : status(status_), body(std::move(body_)), location(std::move(location_)), missing_bytes(missing_bytes_) {}
  int status = 200;
  std::string body;
  std::string location;  // sent as Location when not empty
  // Announce this many bytes more than the body holds, then close: a download cut halfway.
  std::size_t missing_bytes = 0;
  bool content_length = true;  // false: chunked, no announced size
  std::size_t piece = 0;       // chunk size when chunked (0: the whole body in one chunk)
  // When not zero: the body goes out one byte at a time with this pause before each byte, until
  // the client hangs up (a host that drip-feeds).
  std::chrono::milliseconds drip{0};
  std::chrono::milliseconds delay{0};  // waited before the reply goes out
  // While this holds true the reply waits: the test decides when the request is answered.
  std::shared_ptr<std::atomic<bool>> hold;

  static Route chunked(int status, std::string body, std::size_t piece) {
    Route r(status, std::move(body));
    r.content_length = false;
    r.piece = piece;
    return r;
  }
  static Route dripping(std::string body, std::chrono::milliseconds pause) {
    Route r(200, std::move(body));
    r.drip = pause;
    return r;
  }
};

struct RecordedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
};

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string base() const;
  std::string url(const std::string& target) const { return base() + target; }
  void route(const std::string& target, Route route);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_for(const std::string& target) const;
  std::vector<std::string> requested_paths() const;
  // Header names of the request, in order, without Host.
  static std::vector<std::string> header_names(const RecordedRequest& request);

 private:
  void serve();
  void answer(int client);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

}  // namespace corvane::test
