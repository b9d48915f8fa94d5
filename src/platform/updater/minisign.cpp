/*
 * Reads minisign keys and signatures from text and checks data against them. Both parsers first
 * unwrap an outer base64 layer if there is one, split the text into trimmed lines, then decode the
 * binary lines and cut them into fields at fixed offsets. verify takes the two parsed structures
 * and needs the whole data in memory. It succeeds only when the key ids match and both Ed25519
 * signatures hold.
 */
#include "platform/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace pel::platform::updater {
namespace {

// The static runs sodium_init once, even with several threads, and keeps the result, so a failure
// is not retried.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string_view trim_line(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// The views point into `text`, so the callers keep the unwrapped string in a local for as long as
// they use the lines. Blank lines are dropped, and a final line break adds no extra line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = trim_line(text.substr(0, nl));
    if (!line.empty()) lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// The settings and update manifests carry key and signature files base64-encoded as a whole.
std::string unwrap(std::string_view text) {
  std::string_view t = trim_line(text);
  if (t.starts_with("untrusted comment:") || t.find('\n') != std::string_view::npos) {
    return std::string(text);
  }
  auto decoded = base64_decode(t);
  // A bare key line is valid base64 too, but decodes to binary that starts with "Ed". Only the
  // comment prefix shows that a whole file was wrapped; otherwise the text goes back unchanged.
  if (decoded && decoded->starts_with("untrusted comment:")) return *decoded;
  return std::string(text);
}

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

}  // namespace

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  if (!sodium_ready()) return std::unexpected("libsodium could not be initialised");
  // Room for the longest possible result: 56 characters give 45 bytes, of which a key line fills
  // 42. The null arguments below mean that no characters are skipped and that input left over
  // after the base64 is an error.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::unexpected("invalid base64");
  }
  out.resize(length);
  return out;
}

std::expected<MinisignPublicKey, std::string> parse_public_key(std::string_view text) {
  const std::string file = unwrap(text);
  auto lines = lines_of(file);
  if (!lines.empty() && lines.front().starts_with("untrusted comment:")) {
    lines.erase(lines.begin());
  }
  if (lines.size() != 1) return std::unexpected("invalid public key: expected one key line");
  auto raw = base64_decode(lines[0]);
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key. The size test comes
  // before the fixed-offset copies and keeps them in bounds.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") {
    return std::unexpected("invalid public key: not an Ed25519 minisign key");
  }
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

std::expected<MinisignSignature, std::string> parse_signature(std::string_view text) {
  const std::string file = unwrap(text);
  auto lines = lines_of(file);
  // The four lines are the untrusted comment, the file's signature, the trusted comment and the
  // signature over that comment.
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return std::unexpected("invalid signature: malformed signature file");
  }
  auto raw = base64_decode(lines[1]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
  if (!raw || raw->size() != 74) return std::unexpected("invalid signature: bad signature line");
  MinisignSignature sig;
  const std::string_view algorithm = std::string_view(*raw).substr(0, 2);
  if (algorithm == "Ed") {
    sig.prehashed = false;
  } else if (algorithm == "ED") {
    sig.prehashed = true;
  } else {
    return std::unexpected("invalid signature: unsupported algorithm");
  }
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) {
    return std::unexpected("invalid signature: bad trusted comment signature");
  }
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

std::expected<void, std::string> verify(const MinisignPublicKey& key,
                                        const MinisignSignature& signature, std::string_view data) {
  if (!sodium_ready()) return std::unexpected("libsodium could not be initialised");
  // The key id proves nothing by itself; comparing it first gives a clearer error than a failed
  // signature would.
  if (signature.key_id != key.key_id) {
    return std::unexpected("signature was made with a different key");
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int rc;
  if (signature.prehashed) {
    // The digest must have the full 64 bytes and no hashing key, because those exact bytes were
    // signed.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, bytes, data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(signature.signature.data(), digest, sizeof digest,
                                     key.key.data());
  } else {
    rc =
        crypto_sign_verify_detached(signature.signature.data(), bytes, data.size(), key.key.data());
  }
  if (rc != 0) return std::unexpected("signature does not match the file");
  // The second signature covers the 64 signature bytes followed directly by the trusted comment,
  // so a comment taken from another signature fails. The untrusted comment is covered by neither
  // signature.
  std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return std::unexpected("trusted comment signature does not match");
  }
  return {};
}

}  // namespace pel::platform::updater
