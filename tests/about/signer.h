// Test keys and signatures in the minisign format, made with libsodium for each test run.
#pragma once

#include <sodium.h>

#include <cstring>
#include <string>
#include <string_view>

#include "about/minisign.h"

namespace corvane::test {

struct TestKey {
  unsigned char pk[32];
  unsigned char sk[64];
  unsigned char id[8];

  TestKey() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk, sk);
    randombytes_buf(id, sizeof id);
  }

  // Base64 of the public-key file (comment line and key line).
  std::string pubkey() const {
    unsigned char raw[42] = {'E', 'd'};
    std::memcpy(raw + 2, id, 8);
    std::memcpy(raw + 10, pk, 32);
    const std::string file = "untrusted comment: minisign public key test\n" + base64_encode(raw) + "\n";
    return base64_encode({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
  }

  // The signature file's text; `algorithm` "ED" signs the BLAKE2b-512 digest, "Ed" the bytes.
  std::string sign(std::string_view message, std::string_view comment = "timestamp:1 file:pkg",
                   const char* algorithm = "ED") const {
    unsigned char sig[74] = {static_cast<unsigned char>(algorithm[0]), static_cast<unsigned char>(algorithm[1])};
    std::memcpy(sig + 2, id, 8);
    const auto* m = reinterpret_cast<const unsigned char*>(message.data());
    if (algorithm[1] == 'D') {
      unsigned char digest[64];
      crypto_generichash(digest, 64, m, message.size(), nullptr, 0);
      crypto_sign_detached(sig + 10, nullptr, digest, 64, sk);
    } else {
      crypto_sign_detached(sig + 10, nullptr, m, message.size(), sk);
    }
    std::string global_msg(reinterpret_cast<const char*>(sig + 10), 64);
    global_msg += comment;
    unsigned char global[64];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()),
                         global_msg.size(), sk);
    return "untrusted comment: signature from test key\n" + base64_encode(sig) + "\ntrusted comment: " +
           std::string(comment) + "\n" + base64_encode(global) + "\n";
  }
};

// The trusted comment a release is signed with.
inline std::string release_comment(std::string_view version, std::string_view platform) {
  return "version:" + std::string(version) + " platform:" + std::string(platform);
}

inline std::string b64(std::string_view text) {
  return base64_encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace corvane::test
