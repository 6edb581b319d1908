/*
 * Runs the test HTTP server. The constructor binds a listening socket to a kernel-chosen loopback
 * port and starts a thread. That thread polls, accepts one connection at a time and hands it to
 * answer. answer reads the request head, records the path, looks up its route and replies with a
 * fixed length, no body for 204, or chunks. Routes and recorded paths are shared with the test
 * thread under mutex_, and stop_ ends the loop within one poll timeout.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace corvane::test {
namespace {

// The serving loop also ends on its own after this long.
constexpr auto kLifetime = std::chrono::seconds(60);

// send may write only part of the buffer, so it loops. It gives up quietly on error, and
// MSG_NOSIGNAL keeps a closed client from raising SIGPIPE.
void send_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const auto n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 404: return "Not Found";
    default: return "Status";
  }
}

}  // namespace

LoopbackServer::LoopbackServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname reads it back.
  addr.sin_port = 0;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0)
    throw std::runtime_error("loopback server: cannot listen");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The thread starts only after the socket and port_ are set up, since serve and url use them.
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  // Setting stop_ before join lets the loop notice it within its 50 ms poll.
  stop_ = true;
  thread_.join();
  ::close(listen_fd_);
}

void LoopbackServer::route(const std::string& path, Route r) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(r);
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> LoopbackServer::requested_paths() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

void LoopbackServer::serve() {
  const auto deadline = std::chrono::steady_clock::now() + kLifetime;
  while (!stop_ && std::chrono::steady_clock::now() < deadline) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // A client that never finishes its head makes recv fail after 5 s instead of blocking the
    // loop.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    answer(fd);
    ::close(fd);
  }
}

void LoopbackServer::answer(int fd) {
  std::string request;
  char buf[4096];
  // Reads until the blank line ending the head, or 64 KiB; any request body is ignored.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const auto n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    request.append(buf, static_cast<std::size_t>(n));
  }
  // The path is the text between the first two spaces, for example "/pkg.run" from "GET /pkg.run
  // HTTP/1.1". A proxy request records the whole address.
  const auto first_space = request.find(' ');
  const auto second_space = request.find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) return;
  const std::string path = request.substr(first_space + 1, second_space - first_space - 1);
  // Unregistered paths get 404 with a fixed length.
  Route r{404, "not found", true, 0};
  {
    std::lock_guard lock(mutex_);
    requested_.push_back(path);
    if (auto it = routes_.find(path); it != routes_.end()) r = it->second;
  }
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\nConnection: close\r\n";
  if (r.status == 204) {
    send_all(fd, head + "\r\n");
    return;
  }
  if (r.content_length) {
    send_all(fd, head + "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n" + r.body);
    return;
  }
  send_all(fd, head + "Transfer-Encoding: chunked\r\n\r\n");
  // Piece 0 sends the body as one chunk. A 100000-byte body with piece 7000 goes out as 14 chunks
  // of 7000 and one of 2000, sized in hex ("1b58").
  const std::size_t piece = r.piece == 0 ? std::max<std::size_t>(r.body.size(), 1) : r.piece;
  for (std::size_t at = 0; at < r.body.size(); at += piece) {
    const std::string part = r.body.substr(at, piece);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    send_all(fd, size + part + "\r\n");
  }
  // The zero-length chunk ends a chunked body.
  send_all(fd, "0\r\n\r\n");
}

}  // namespace corvane::test
