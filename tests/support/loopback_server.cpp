/*
 * Runs a small HTTP/1.1 server on a loopback port, chosen freely, for client tests. The
 * constructor binds the port and starts a thread that accepts and answers one connection at a
 * time. Each answer reads the request head, records it, and replies as configured for that exact
 * target. A route can add a delay, a hold flag, byte-by-byte dripping, a declared length larger
 * than the body, or chunked pieces. routes_ and requests_ are shared with the test thread under
 * mutex_. The destructor sets stop_, which every wait loop checks, then joins the thread.
 */
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "util/env.h"

namespace corvane::test {

namespace {

// After this many connections serve returns. Later clients queue on the listener and are never
// answered.
constexpr int kMaxRequests = 500;
// Bounds that only end a server whose test has hung: a test's server lives as long as the test,
// and one connection as long as its client takes over its request, on a loaded machine too.
constexpr auto kLifetime = std::chrono::minutes(30);
// Applied as receive and send timeouts on each accepted socket, so a silent client cannot stall
// the server forever.
constexpr time_t kConnectionIdleSeconds = 60;
// Reading the head stops at this size even without a blank line, and parsing uses what arrived.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

bool send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE.
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// True when the peer has closed its end (or the socket failed).
bool peer_gone(int fd) {
  // A zero timeout makes this a non-blocking check.
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLERR | POLLHUP)) return true;
  char byte;
  // A readable socket whose peek returns 0 bytes has been closed in order. Pending data counts as
  // still connected.
  return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

std::string reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 204: return "No Content";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    // Any status not listed still gets a well-formed status line.
    default: return "Status";
  }
}

}  // namespace

LoopbackServer::LoopbackServer() {
  // Requests to this server must not be sent to a proxy the machine may name.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    env_unset(name);
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below.
  addr.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0) {
    throw std::runtime_error("bind");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, so serve sees a bound listener and a set port_.
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  // serve notices stop_ within one 50 ms poll, and answer notices it within one wait step. Joining
  // before close keeps the thread from using a closed descriptor.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

std::string LoopbackServer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Routes are looked up per request, so setting a route again changes only later answers.
void LoopbackServer::route(const std::string& target, Route route) {
  std::lock_guard lock(mutex_);
  routes_[target] = std::move(route);
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
  // Returns a copy, so callers can read it while the server keeps recording.
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> LoopbackServer::requests_for(const std::string& target) const {
  std::vector<RecordedRequest> out;
  for (auto& r : requests()) {
    if (r.target == target) out.push_back(r);
  }
  return out;
}

std::vector<std::string> LoopbackServer::requested_paths() const {
  std::vector<std::string> paths;
  for (const auto& r : requests()) paths.push_back(r.target);
  return paths;
}

// Keeps the order and any duplicate names, and leaves out only Host.
std::vector<std::string> LoopbackServer::header_names(const RecordedRequest& request) {
  std::vector<std::string> names;
  for (const auto& [name, value] : request.headers) {
    if (name != "Host") names.push_back(name);
  }
  return names;
}

void LoopbackServer::serve() {
  const auto deadline = std::chrono::steady_clock::now() + kLifetime;
  int served = 0;
  while (!stop_ && served < kMaxRequests && std::chrono::steady_clock::now() < deadline) {
    pollfd p{listener_, POLLIN, 0};
    // The short poll bounds how long a stop request waits when no client connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    timeval timeout{kConnectionIdleSeconds, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // Connections are answered one after another, so a delayed or held route blocks every other
    // client.
    answer(client);
    ::close(client);
    ++served;
  }
}

void LoopbackServer::answer(int client) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHeaderBytes) {
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    // A closed or timed-out connection is dropped without being recorded.
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  RecordedRequest request;
  std::size_t line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  const std::size_t sp1 = first.find(' ');
  const std::size_t sp2 = first.find(' ', sp1 + 1);
  request.method = first.substr(0, sp1);
  // The target is the whole request-target, query included, and it must match a route key exactly.
  request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t pos = line_end + 2;
  while (pos < head.size()) {
    const std::size_t end = head.find("\r\n", pos);
    // The empty line after the headers ends the parse. Any body bytes already received are
    // ignored.
    if (end == std::string::npos || end == pos) break;
    const std::string line = head.substr(pos, end - pos);
    const std::size_t colon = line.find(':');
    // The value is everything after the first colon, with leading spaces removed and trailing ones
    // kept.
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    request.headers.emplace_back(line.substr(0, colon), value);
    pos = end + 2;
  }
  Route route;
  bool found = false;
  {
    std::lock_guard lock(mutex_);
    // Recorded before replying, so even 404s and abandoned answers appear in requests().
    requests_.push_back(request);
    if (auto it = routes_.find(request.target); it != routes_.end()) {
      route = it->second;
      found = true;
    }
  }
  // An unrouted target gets a 404 answer.
  if (!found) route = Route{404, "not found", "", 0};
  // Waits in 10 ms steps. For example, a 25 ms delay sleeps at 0, 10 and 20 ms, about 30 ms in
  // all.
  for (auto waited = std::chrono::milliseconds(0); waited < route.delay; waited += std::chrono::milliseconds(10)) {
    if (stop_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A hold keeps the reply back while the test leaves the flag set, checking every millisecond.
  while (route.hold && route.hold->load()) {
    if (stop_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string reply = "HTTP/1.1 " + std::to_string(route.status) + " " + reason(route.status) + "\r\n";
  if (!route.location.empty()) reply += "Location: " + route.location + "\r\n";
  // Every reply closes the connection, which matches one request per connection.
  reply += "Connection: close\r\n";
  // A 204 goes out with no length, no encoding and no body.
  if (route.status == 204) {
    send_all(client, reply + "\r\n");
    return;
  }
  if (route.content_length) {
    // missing_bytes is added to the declared length. For example, a 10-byte body with 5 missing
    // declares 15, sends 10 and then closes.
    reply += "Content-Length: " + std::to_string(route.body.size() + route.missing_bytes) + "\r\n\r\n";
    if (route.drip.count() == 0) {
      send_all(client, reply + route.body);
      return;
    }
    if (!send_all(client, reply)) return;
    // Before each byte the server waits one drip interval and gives up if the client has left or
    // the server is stopping.
    for (char byte : route.body) {
      for (auto waited = std::chrono::milliseconds(0); waited < route.drip; waited += std::chrono::milliseconds(10)) {
        if (stop_ || peer_gone(client)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!send_all(client, std::string(1, byte))) return;
    }
    return;
  }
  // Without a Content-Length the body is sent chunked.
  send_all(client, reply + "Transfer-Encoding: chunked\r\n\r\n");
  // A piece size of 0 sends the whole body as one chunk. The max keeps the step nonzero.
  const std::size_t piece = route.piece == 0 ? std::max<std::size_t>(route.body.size(), 1) : route.piece;
  for (std::size_t at = 0; at < route.body.size(); at += piece) {
    const std::string part = route.body.substr(at, piece);
    char size[32];
    // Chunk sizes are written in hex. For example, a 26-byte piece is announced as "1a".
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    send_all(client, size + part + "\r\n");
  }
  // The zero-size chunk ends the body, so an empty body sends only this.
  send_all(client, "0\r\n\r\n");
}

}  // namespace corvane::test
