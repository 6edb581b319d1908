// Signature check of update packages in the minisign format (Ed25519 with libsodium): a
// public-key file with a comment line and a key line, and a four-line signature file whose
// trusted comment is covered by a second, global signature.
#pragma once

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

// Checks `message` against the signature file's text; the message is trusted only on success.
Result<void> minisign_verify(const MinisignPublicKey& key, std::string_view signature_file,
                             std::span<const std::uint8_t> message);

}  // namespace corvane
