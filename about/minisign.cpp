/*
 * Checks minisign signatures with libsodium's Ed25519. The two parse functions split Base64 texts
 * into fixed-size fields. The verify functions then compare key ids and check the package
 * signature over the message, raw or as a BLAKE2b-512 digest depending on the algorithm. They also
 * check the global signature over the signature bytes followed by the trusted_comment text.
 * sodium_init runs once, on the first check.
 */
#include "about/minisign.h"

#include <sodium.h>

#include <cstring>

#include "util/text.h"

namespace corvane {
namespace {

// A decoded key is a 2-byte algorithm, an 8-byte key id and a 32-byte Ed25519 key: 42 bytes.
constexpr std::size_t kKeyBytes = 2 + 8 + 32;
// A decoded signature is the algorithm, the key id and a 64-byte signature: 74 bytes.
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool sodium_ready() {
  // The static local runs sodium_init once, on first use, and keeps whether it succeeded.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Nests the reason under the common message that parse and verify errors share.
Error verify_failed(std::string why) { return Error("signature verification failed", Error(std::move(why))); }

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Unlike list_lines in the About window, a trailing LF gives no empty last line, and an empty
  // text gives no lines.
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

// The key must have made the signature, and the global signature must cover the comment.
Result<void> check_key_and_comment(const MinisignPublicKey& key, const MinisignSignature& sig) {
  if (!sodium_ready()) return verify_failed("crypto library unavailable");
  if (std::memcmp(sig.key_id.data(), key.key_id, 8) != 0) return verify_failed("signature was made by another key");
  // The global signature covers the 64 signature bytes followed by the comment bytes, which ties
  // the comment to this exact signature.
  std::vector<std::uint8_t> signed_comment(sig.signature.begin(), sig.signature.end());
  signed_comment.insert(signed_comment.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.key) != 0)
    return verify_failed("trusted comment signature does not match");
  return {};
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view pubkey_base64) {
  const Error invalid("invalid public key");
  const auto trimmed = trim(pubkey_base64);
  auto raw = base64_decode(trimmed);
  if (!raw) return invalid;
  std::string_view key_line;
  // A text that decodes straight to 42 bytes is the key line itself. Anything else is taken as a
  // whole Base64-encoded key file, and its first line that is neither blank nor an "untrusted
  // comment:" line is decoded again.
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
  // The key must be 42 bytes with algorithm "Ed"; the id and the key are copied from offsets 2 and
  // 10.
  if (raw->size() != kKeyBytes || (*raw)[0] != 'E' || (*raw)[1] != 'd') return invalid;
  MinisignPublicKey key;
  std::memcpy(key.key_id, raw->data() + 2, 8);
  std::memcpy(key.key, raw->data() + 10, 32);
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view signature_file) {
  const auto lines = lines_of(signature_file);
  // lines[0] must start with "untrusted comment:" and lines[2] with kTrustedPrefix; any lines
  // after the fourth are ignored.
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrustedPrefix))
    return verify_failed("malformed signature file");
  const auto sig = base64_decode(trim(lines[1]));
  if (!sig || sig->size() != kSignatureBytes) return verify_failed("malformed signature");
  const auto global = base64_decode(trim(lines[3]));
  if (!global || global->size() != crypto_sign_BYTES) return verify_failed("malformed global signature");
  MinisignSignature out;
  // The algorithm is stored unchecked; minisign_verify rejects anything other than "Ed" or "ED".
  out.algorithm = {static_cast<char>((*sig)[0]), static_cast<char>((*sig)[1])};
  std::memcpy(out.key_id.data(), sig->data() + 2, 8);
  std::memcpy(out.signature.data(), sig->data() + 10, 64);
  out.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::memcpy(out.global_signature.data(), global->data(), 64);
  return out;
}

Result<std::string> minisign_verify_comment(const MinisignPublicKey& key, std::string_view signature_file) {
  auto sig = parse_minisign_signature(signature_file);
  if (!sig) return std::move(sig).error();
  // Checks only the key id and the global signature; the algorithm and the package signature are
  // not examined.
  if (auto ok = check_key_and_comment(key, *sig); !ok) return std::move(ok).error();
  return std::move(sig->trusted_comment);
}

Result<std::string> minisign_verify(const MinisignPublicKey& key, std::string_view signature_file,
                                    std::span<const std::uint8_t> message) {
  auto sig = parse_minisign_signature(signature_file);
  if (!sig) return std::move(sig).error();
  if (!sodium_ready()) return verify_failed("crypto library unavailable");
  // The key id is compared before any signature work, so a signature from another key fails with
  // its own message.
  if (std::memcmp(sig->key_id.data(), key.key_id, 8) != 0) return verify_failed("signature was made by another key");
  int verified = -1;
  if (sig->algorithm[0] == 'E' && sig->algorithm[1] == 'd') {
    verified = crypto_sign_verify_detached(sig->signature.data(), message.data(), message.size(), key.key);
  } else if (sig->algorithm[0] == 'E' && sig->algorithm[1] == 'D') {
    // With "ED", the signature covers the 64-byte unkeyed BLAKE2b digest of the message instead of
    // the message itself.
    std::uint8_t digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, message.data(), message.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(sig->signature.data(), digest, sizeof digest, key.key);
  } else {
    return verify_failed("unknown signature algorithm");
  }
  if (verified != 0) return verify_failed("package signature does not match");
  // The comment is checked only after the message signature matches; check_key_and_comment repeats
  // the init and key-id checks.
  if (auto ok = check_key_and_comment(key, *sig); !ok) return std::move(ok).error();
  return std::move(sig->trusted_comment);
}

}  // namespace corvane
