#include "about/minisign.h"

#include <sodium.h>

#include <cstring>

#include "util/text.h"

namespace corvane {
namespace {

constexpr std::size_t kKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view pubkey_base64) {
  const Error invalid("invalid public key");
  const auto trimmed = trim(pubkey_base64);
  auto raw = base64_decode(trimmed);
  if (!raw) return invalid;
  std::string_view key_line;
  if (raw->size() == kKeyBytes) {
    key_line = trimmed;
  } else {
    const std::string_view file(reinterpret_cast<const char*>(raw->data()), raw->size());
    for (auto line : lines_of(file)) {
      if (line.starts_with("untrusted comment:") || trim(line).empty()) continue;
      key_line = trim(line);
      break;
    }
    raw = base64_decode(key_line);
    if (!raw) return invalid;
  }
  if (raw->size() != kKeyBytes || (*raw)[0] != 'E' || (*raw)[1] != 'd') return invalid;
  MinisignPublicKey key;
  std::memcpy(key.key_id, raw->data() + 2, 8);
  std::memcpy(key.key, raw->data() + 10, 32);
  return key;
}

Result<void> minisign_verify(const MinisignPublicKey& key, std::string_view signature_file,
                             std::span<const std::uint8_t> message) {
  auto fail = [](std::string why) { return Error("signature verification failed", Error(std::move(why))); };
  if (!sodium_ready()) return fail("crypto library unavailable");
  const auto lines = lines_of(signature_file);
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") ||
      !lines[2].starts_with("trusted comment: "))
    return fail("malformed signature file");
  const auto sig = base64_decode(trim(lines[1]));
  if (!sig || sig->size() != kSignatureBytes) return fail("malformed signature");
  const auto global = base64_decode(trim(lines[3]));
  if (!global || global->size() != crypto_sign_BYTES) return fail("malformed global signature");
  if (std::memcmp(sig->data() + 2, key.key_id, 8) != 0) return fail("signature was made by another key");

  const std::uint8_t* signature = sig->data() + 10;
  const char a0 = static_cast<char>((*sig)[0]), a1 = static_cast<char>((*sig)[1]);
  int verified = -1;
  if (a0 == 'E' && a1 == 'd') {
    verified = crypto_sign_verify_detached(signature, message.data(), message.size(), key.key);
  } else if (a0 == 'E' && a1 == 'D') {
    std::uint8_t digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, message.data(), message.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature, digest, sizeof digest, key.key);
  } else {
    return fail("unknown signature algorithm");
  }
  if (verified != 0) return fail("package signature does not match");

  const auto comment = lines[2].substr(std::string_view("trusted comment: ").size());
  std::vector<std::uint8_t> signed_comment(signature, signature + 64);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), key.key) != 0)
    return fail("trusted comment signature does not match");
  return {};
}

}  // namespace corvane
