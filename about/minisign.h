// Signature check of update packages in the minisign format (Ed25519 with libsodium): a
// public-key file with a comment line and a key line, and a four-line signature file whose
// trusted comment is covered by a second, global signature.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/base64.h"
#include "util/result.h"

namespace corvane {

struct MinisignPublicKey {
  std::uint8_t key_id[8];
  std::uint8_t key[32];
};

// The key from the Base64 text of a public-key file, or from its key line alone.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view pubkey_base64);

// The parts of a signature file, not yet checked against any key.
struct MinisignSignature {
  std::array<char, 2> algorithm{};  // "Ed": signs the bytes; "ED": signs their BLAKE2b-512
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Errors start with "signature verification failed: ".
Result<MinisignSignature> parse_minisign_signature(std::string_view signature_file);

// Checks the signature file's key and its trusted comment (the global signature) without the
// message; gives the trusted comment, which can be relied on only after this succeeds.
Result<std::string> minisign_verify_comment(const MinisignPublicKey& key, std::string_view signature_file);

// Checks `message` against the signature file's text, and the trusted comment with it; gives
// the trusted comment. The message is trusted only on success.
Result<std::string> minisign_verify(const MinisignPublicKey& key, std::string_view signature_file,
                                    std::span<const std::uint8_t> message);

}  // namespace corvane
