#pragma once
// HTTP client on libcurl for the online services. Every request has its own total time-out
// (connecting, sending and reading the whole body), speaks only http and https (redirects too, at
// most 10), checks certificates against the system trust store and never sends loopback traffic
// through a proxy. Error texts name the request address without its query string, so an API key
// carried in the query never reaches a message.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pel::platform::http {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Large enough for any GIF a user would import; keeps a hostile peer from filling memory.
inline constexpr std::size_t kDefaultMaxBodyBytes = 256u * 1024 * 1024;

struct Request {
  std::string method = "GET";
  std::string url;
  Pairs query{};    // appended form-encoded, in order, after any query already in url
  Pairs headers{};  // sent in order
  std::string body{};
  std::chrono::milliseconds timeout{30'000};  // whole exchange, in ms
  std::size_t max_body_bytes = kDefaultMaxBodyBytes;
  // When set, the body is handed over piece by piece instead of being collected; returning
  // false aborts the transfer.
  std::function<bool(std::string_view)> body_sink{};
};

struct Response {
  int status = 0;
  Pairs headers{};  // names as the server sent them, in order (last response of a redirect chain)
  std::string body{};  // empty when a body_sink was given
};

enum class ErrorKind {
  InvalidRequest,  // the address cannot be used (unparsable, scheme other than http/https)
  Timeout,
  Connect,   // resolving, connecting, TLS
  Body,      // the answer broke off or could not be read
  TooLarge,  // the body passed max_body_bytes
  Aborted,   // the body_sink refused more data
};

struct Error {
  ErrorKind kind;
  std::string text;
};

class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Thread-safe: concurrent requests each use their own connection handle; idle handles are kept
  // so connections to one host are reused.
  std::expected<Response, Error> send(const Request& request) const;

 private:
  struct Pool;
  std::unique_ptr<Pool> pool_;
};

// "application/x-www-form-urlencoded": letters, digits and "*-._" stay, a blank becomes "+",
// every other byte "%XX" with upper-case hex.
std::string form_encode(const Pairs& pairs);
std::string form_encode_component(std::string_view text);

// The address without credentials, "?query" and "#fragment", for messages.
std::string without_query(std::string_view url);

// The standard reason phrase of a status code ("" when unknown).
std::string_view reason_phrase(int status);

// "404 Not Found"; the bare code when the phrase is unknown.
std::string status_text(int status);

// Value of the first header with this name, compared without regard to ASCII case.
const std::string* find_header(const Pairs& headers, std::string_view name);

}  // namespace pel::platform::http
