/*
 * Sends HTTP requests by blocking on a libcurl easy handle and offers the text helpers this needs.
 * Client::send builds the final address, takes a handle from the pool, sets its options and runs
 * the transfer, during which on_header and on_body fill a Transfer on send's stack. It then reads
 * the status, gives the handle back and turns the callback flags or curl's code into an Error. The
 * pool's idle list is the state that concurrent sends on one Client share, and a mutex guards it.
 */
#include "platform/http/http_client.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

#include "base/ascii.hpp"
#include "base/handle.hpp"

namespace pel::platform::http {
namespace {

using easy_handle = base::handle<CURL, curl_easy_cleanup>;
using header_list = base::handle<curl_slist, curl_slist_free_all>;

// An eleventh redirect ends the transfer with CURLE_TOO_MANY_REDIRECTS, which kind_of reports as
// InvalidRequest.
constexpr long kMaxRedirects = 10;

// The local static makes the call happen once per process, even when several clients are
// constructed at the same time.
void global_init_once() {
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)rc;
}

// Loopback never goes through a proxy; whatever the user's no_proxy names is kept.
std::string no_proxy_list() {
  std::string list = "localhost,127.0.0.1,::1";
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      list += ',';
      list += value;
      break;
    }
  }
  return list;
}

bool is_unreserved(unsigned char c) {
  return base::is_ascii_alnum(static_cast<char>(c)) || c == '*' || c == '-' || c == '.' || c == '_';
}

// What one send shares with its callbacks through curl's void pointers. The flags record why a
// callback stopped the transfer, since curl itself reports just a write error.
struct Transfer {
  const Request* request;
  Response response;
  std::size_t received = 0;
  bool too_large = false;
  bool aborted = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Subtracting cannot wrap because received never passes the limit. With a limit of 100 and 90
  // received, a piece of 10 fits and one of 11 does not. Returning 0 for a non-empty piece makes
  // curl stop; a body_sink may already have been given the earlier pieces.
  if (n > t->request->max_body_bytes - t->received) {
    t->too_large = true;
    return 0;
  }
  t->received += n;
  if (t->request->body_sink) {
    if (!t->request->body_sink(std::string_view(data, n))) {
      t->aborted = true;
      return 0;
    }
  } else {
    t->response.body.append(data, n);
  }
  return n;
}

// Called by curl for each header line, in a buffer that is not null-terminated, hence the copies.
// "Content-Type: image/gif" is stored as the pair "Content-Type", "image/gif"; the blank line that
// ends the headers has no colon and is passed over.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    t->response.headers.clear();  // a new response of a redirect chain (or a 100 Continue)
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    t->response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return n;
}

ErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_TOO_MANY_REDIRECTS:
      return ErrorKind::InvalidRequest;
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::Timeout;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SEND_ERROR:
      return ErrorKind::Connect;
    // Codes not listed count as a failed read of the answer, even if nothing arrived.
    default:
      return ErrorKind::Body;
  }
}

std::string describe(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return "operation timed out";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "unsupported URL scheme (only http and https are allowed)";
    case CURLE_URL_MALFORMAT:
      return "invalid URL";
    case CURLE_TOO_MANY_REDIRECTS:
      return "too many redirects";
    default:
      // curl's own short description; its detailed buffer can repeat the address with its query.
      return curl_easy_strerror(code);
  }
}

}  // namespace

// Idle easy handles, each with its live connections. A handle belongs to one send from take until
// give_back. The reset in take drops the previous request's options, among them pointers into a
// finished send, but keeps the connections. The list grows to the highest number of simultaneous
// sends and is not trimmed.
struct Client::Pool {
  std::mutex mutex;  // guards idle
  std::vector<easy_handle> idle;

  easy_handle take() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        easy_handle h = std::move(idle.back());
        idle.pop_back();
        curl_easy_reset(h.get());
        return h;
      }
    }
    return easy_handle(curl_easy_init());
  }
  void give_back(easy_handle h) {
    std::lock_guard lock(mutex);
    idle.push_back(std::move(h));
  }
};

Client::Client() : pool_(std::make_unique<Pool>()) { global_init_once(); }
// Defined here because unique_ptr needs the complete Pool type to destroy it.
Client::~Client() = default;

std::expected<Response, Error> Client::send(const Request& request) const {
  const std::string shown = without_query(request.url);
  auto fail = [&](ErrorKind kind, std::string_view why) {
    std::string text = "error sending request for url (" + shown + ")";
    if (kind == ErrorKind::Body || kind == ErrorKind::TooLarge || kind == ErrorKind::Aborted) {
      text = "error reading response body from url (" + shown + ")";
    }
    text += ": ";
    text += why;
    return std::unexpected(Error{kind, std::move(text)});
  };

  std::string url = request.url;
  if (!request.query.empty()) {
    const auto hash = url.find('#');
    if (hash != std::string::npos) url.erase(hash);
    url += url.find('?') == std::string::npos ? '?' : '&';
    url += form_encode(request.query);
  }
  // Without "://" curl would guess a scheme instead of failing.
  if (url.find_first_of(" \t\r\n") != std::string::npos || url.find("://") == std::string::npos) {
    return fail(ErrorKind::InvalidRequest, "invalid URL");
  }

  easy_handle h = pool_->take();
  if (!h) return fail(ErrorKind::InvalidRequest, "could not create a transfer");
  CURL* c = h.get();

  Transfer transfer{&request, {}, 0, false, false};
  header_list headers;
  for (const auto& [name, value] : request.headers) {
    std::string line = name + ": " + value;
    // The append returns the list's head, which is the same pointer once the list has an entry, so
    // the handle must release it before reset or the list would be freed while in use. On failure
    // the old list is untouched and still owned by headers.
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next == nullptr) return fail(ErrorKind::InvalidRequest, "out of memory");
    (void)headers.release();
    headers.reset(next);
  }
  // curl adds "Expect: 100-continue" to larger POST bodies; peers need not understand it.
  if (!request.body.empty()) {
    // A name with nothing after the colon tells curl to leave that header out.
    curl_slist* next = curl_slist_append(headers.get(), "Expect:");
    if (next != nullptr) {
      (void)headers.release();
      headers.reset(next);
    }
  }
  const std::string no_proxy = no_proxy_list();

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_NOPROXY, no_proxy.c_str());
  // curl takes a time-out of 0 as no limit.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  // Keeps curl from using signals for time-outs, which would not work with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (request.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // curl keeps this pointer without copying, so the body must stay unchanged until the transfer
    // ends. The explicit size lets it contain zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method == "HEAD") {
    // Merely naming HEAD as a custom method would leave curl waiting for a body.
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (!request.body.empty()) {
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
    }
  }

  const CURLcode rc = curl_easy_perform(c);
  // Stays 0 when no response arrived. It has to be read before give_back, after which another
  // thread may reset the handle.
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // The header list is freed when send returns while the handle lives on in the pool, so the
  // pointer is taken out.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  pool_->give_back(std::move(h));

  // The flags are checked before rc, because a stop by on_body also gives an error code that would
  // be reported as a plain Body failure.
  if (transfer.too_large) {
    return fail(ErrorKind::TooLarge,
                "response body exceeds " + std::to_string(request.max_body_bytes) + " bytes");
  }
  if (transfer.aborted) return fail(ErrorKind::Aborted, "transfer stopped by the receiver");
  if (rc != CURLE_OK) {
    ErrorKind kind = kind_of(rc);
    // A time-out or break after the status line arrived is a failure to read the body.
    if (status != 0 && kind != ErrorKind::InvalidRequest) kind = ErrorKind::Body;
    return fail(kind, describe(rc));
  }
  // Any HTTP status counts as success here, 404 and 500 included; callers must look at it
  // themselves.
  transfer.response.status = static_cast<int>(status);
  return std::move(transfer.response);
}

std::string form_encode_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned bytes keep the table index within 0 to 15: the UTF-8 bytes C3 A9 become "%C3%A9".
  for (unsigned char c : text) {
    if (is_unreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string form_encode(const Pairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Each pair adds at least "=", so out is empty only before the first one.
    if (!out.empty()) out += '&';
    out += form_encode_component(name);
    out += '=';
    out += form_encode_component(value);
  }
  return out;
}

std::string without_query(std::string_view url) {
  std::string out(url.substr(0, url.find_first_of("?#")));
  // Credentials in the authority ("user:token@host") are as secret as a query.
  if (auto scheme = out.find("://"); scheme != std::string::npos) {
    const std::size_t start = scheme + 3;
    const std::size_t end = std::min(out.find('/', start), out.size());
    if (auto at = out.rfind('@', end - 1); at != std::string::npos && at >= start && at < end) {
      out.erase(start, at + 1 - start);
    }
  }
  return out;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

std::string status_text(int status) {
  std::string text = std::to_string(status);
  if (auto phrase = reason_phrase(status); !phrase.empty()) {
    text += ' ';
    text += phrase;
  }
  return text;
}

// The pointer refers into headers and lasts only as long as that list is unchanged; nullptr means
// no match.
const std::string* find_header(const Pairs& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (base::ascii_iequals(key, name)) return &value;
  }
  return nullptr;
}

}  // namespace pel::platform::http
