// The update feed reader and the signature parts around it on arbitrary bytes: the JSON feed,
// a minisign signature file, its trusted comment and the public key. Nothing may crash, hang
// or accept what the key did not sign.
#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "about/minisign.h"
#include "about/update_engine.h"
#include "about/version_text.h"
#include "util/base64.h"

namespace {

// A fixed key pair, so that runs are repeatable.
struct FuzzKey {
  unsigned char pk[32];
  unsigned char sk[64];
  std::string pubkey;
  corvane::MinisignPublicKey key{};

  FuzzKey() {
    if (sodium_init() < 0) std::abort();
    unsigned char seed[32] = {7};
    crypto_sign_seed_keypair(pk, sk, seed);
    unsigned char raw[42] = {'E', 'd', 1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(raw + 10, pk, 32);
    pubkey = corvane::base64_encode("untrusted comment: fuzz key\n" + corvane::base64_encode(raw) + "\n");
    key = *corvane::parse_minisign_public_key(pubkey);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const FuzzKey fuzz_key;
  static const corvane::SemVer current = *corvane::parse_semver("0.5.18");
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto offered = corvane::parse_update_feed(text, current, fuzz_key.pubkey);
  // An offer needs a trusted comment signed by the key, which random bytes never hold.
  if (offered && offered->has_value()) std::abort();

  (void)corvane::parse_minisign_public_key(text);
  (void)corvane::parse_minisign_signature(text);
  if (corvane::minisign_verify_comment(fuzz_key.key, text)) std::abort();
  if (corvane::minisign_verify(fuzz_key.key, text, {data, size})) std::abort();

  corvane::UpdateRecord record;
  record.version_text = "0.5.19";
  record.version = *corvane::parse_semver("0.5.19");
  record.current_version = current;
  if (corvane::check_signed_release(record, text)) {
    auto release = corvane::parse_release_comment(text);
    if (!release || !release->version || !release->platform) std::abort();
  }
  (void)corvane::parse_semver(text);
  (void)corvane::parse_rfc3339(text);
  return 0;
}
