// SharedBytes: an immutable byte buffer (a picture's PNG or raw pixels) shared by the UI
// thread, timeline slots, job snapshots and workers. Copying one copies a pointer, never the
// bytes, so a snapshot for the autosave costs the frame nothing per picture.
//
// It reads like std::optional<std::vector<std::uint8_t>>: empty means absent. The bytes can
// only be replaced whole, never changed in place, so a worker holding a copy is never raced.
// OptionalBytesList, one entry per shot, is how the model, the snapshots and the job payload
// hold pictures.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

class SharedBytes {
 public:
  using Bytes = std::vector<std::uint8_t>;

  SharedBytes() = default;
  SharedBytes(std::nullopt_t) {}
  SharedBytes(Bytes bytes) : bytes_(std::make_shared<const Bytes>(std::move(bytes))) {}
  SharedBytes(std::optional<Bytes> bytes) {
    if (bytes) bytes_ = std::make_shared<const Bytes>(std::move(*bytes));
  }
  SharedBytes(std::shared_ptr<const Bytes> bytes) : bytes_(std::move(bytes)) {}

  bool has_value() const noexcept { return bytes_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }
  const Bytes& operator*() const noexcept { return *bytes_; }
  const Bytes* operator->() const noexcept { return bytes_.get(); }
  const Bytes& value() const {
    if (!bytes_) throw std::bad_optional_access();
    return *bytes_;
  }
  void reset() noexcept { bytes_.reset(); }

  // The shared buffer itself, for handing to another thread.
  const std::shared_ptr<const Bytes>& buffer() const noexcept { return bytes_; }
  bool shares_buffer_with(const SharedBytes& other) const noexcept {
    return bytes_ == other.bytes_;
  }

  // Equal when both are absent or both hold the same bytes.
  friend bool operator==(const SharedBytes& a, const SharedBytes& b) {
    if (a.bytes_ == b.bytes_) return true;
    if (!a.bytes_ || !b.bytes_) return false;
    return *a.bytes_ == *b.bytes_;
  }
  friend bool operator==(const SharedBytes& a, std::nullopt_t) { return !a.bytes_; }

 private:
  std::shared_ptr<const Bytes> bytes_;
};

// Pictures per shot, shared and never copied (absent where a shot has none).
using OptionalBytesList = std::vector<SharedBytes>;

}  // namespace corvane
