// A multi-producer, single-consumer channel between threads. The receiver polls without
// blocking or waits; a send fails once the receiver is gone, so an abandoned worker notices
// at its next send. A bounded channel makes senders wait while it is full.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace corvane {

namespace channel_detail {

template <class T>
struct State {
  std::mutex mutex;
  std::condition_variable readable;
  std::condition_variable writable;
  std::deque<T> queue;
  std::size_t capacity = 0;  // 0: unbounded
  std::size_t senders = 0;
  std::size_t waiting = 0;  // senders waiting for room
  bool receiver_alive = true;
};

}  // namespace channel_detail

enum class RecvStatus { Value, Empty, Disconnected };

template <class T>
struct TryRecv {
  RecvStatus status;
  std::optional<T> value;
};

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) { attach(); }
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { detach(); }

  // Queues the value; false (value dropped) when the receiver no longer exists.
  bool send(T value) const {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    if (state_->capacity > 0) {
      ++state_->waiting;
      state_->writable.wait(lock, [&] {
        return !state_->receiver_alive || state_->queue.size() < state_->capacity;
      });
      --state_->waiting;
    }
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(value));
    lock.unlock();
    state_->readable.notify_one();
    return true;
  }

  bool receiver_alive() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_alive;
  }

 private:
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      --state_->senders;
    }
    state_->readable.notify_all();
    state_.reset();
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // Takes the next value without waiting.
  TryRecv<T> try_recv() {
    if (!state_) return {RecvStatus::Disconnected, std::nullopt};
    std::unique_lock lock(state_->mutex);
    if (!state_->queue.empty()) return {RecvStatus::Value, pop(lock)};
    return {state_->senders == 0 ? RecvStatus::Disconnected : RecvStatus::Empty, std::nullopt};
  }

  // Waits for the next value; none once every sender is gone and the queue is drained.
  std::optional<T> recv() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->readable.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (state_->queue.empty()) return std::nullopt;
    return pop(lock);
  }

  // Waits until a value is queued or every sender is gone, without taking anything.
  void wait_ready() {
    if (!state_) return;
    std::unique_lock lock(state_->mutex);
    state_->readable.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
  }

  // Drops the receiving end: queued values are discarded and later sends fail.
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      state_->queue.clear();
    }
    state_->writable.notify_all();
    state_.reset();
  }

  bool is_open() const noexcept { return state_ != nullptr; }

  // How many senders wait for room in a full bounded channel.
  std::size_t senders_waiting() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->waiting;
  }

 private:
  std::optional<T> pop(std::unique_lock<std::mutex>& lock) {
    std::optional<T> value(std::move(state_->queue.front()));
    state_->queue.pop_front();
    lock.unlock();
    state_->writable.notify_one();
    return value;
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

// A new channel; capacity 0 means unbounded.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity = 0) {
  auto state = std::make_shared<channel_detail::State<T>>();
  state->capacity = capacity;
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace corvane
