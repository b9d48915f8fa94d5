#pragma once
// Minisign signatures on libsodium: Ed25519 over the file ("Ed") or over its BLAKE2b-512 digest
// ("ED", prehashed), a key id that must match the public key, and a second signature that binds
// the trusted comment to the file's signature.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace pel::platform::updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Accepts the key file's text ("untrusted comment: ...\nRW...\n"), its base64 form as carried in
// the application settings, or the bare key line.
std::expected<MinisignPublicKey, std::string> parse_public_key(std::string_view text);

struct MinisignSignature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment{};
  std::array<std::uint8_t, 64> global_signature{};
};

// Accepts the signature file's text or its base64 form.
std::expected<MinisignSignature, std::string> parse_signature(std::string_view text);

// Verifies data against the signature and key; the error says why it does not verify.
std::expected<void, std::string> verify(const MinisignPublicKey& key,
                                        const MinisignSignature& signature, std::string_view data);

// Standard base64 (with padding); nullopt-like error on any other character.
std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace pel::platform::updater
