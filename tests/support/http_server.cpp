/*
 * Serves HTTP over loopback with one acceptor thread and one thread per connection. Each
 * connection reads a single request, records it, picks a response from the queue or the handler,
 * and writes it with the scripted pauses. One mutex guards the script, the record and the thread
 * list, and one condition variable signals both new requests and shutdown. A byte left in the wake
 * pipe ends each blocking poll, which lets the destructor join the threads without waiting for
 * clients.
 */
#include "support/http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace pel::test {
namespace {

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Takes unsigned char so bytes above 127 do not turn negative, and folds only A to Z,
    // independent of the locale.
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

const char* standard_reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// send() may accept only part of the data, so the loop drops what went out and retries with the
// rest. MSG_NOSIGNAL turns a client that hung up into a false result instead of a SIGPIPE that
// would end the test process.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (iequal(key, name)) return value;
  }
  // An absent header and one with an empty value look the same here; has_header tells them apart.
  return {};
}

bool RecordedRequest::has_header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (iequal(key, name)) return true;
  }
  return false;
}

HttpServer::HttpServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  const int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, so servers in parallel tests don't collide.
  // getsockname below reads back the choice.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("bind/listen on 127.0.0.1 failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Started last, because accept_loop uses the socket and the pipe at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

// Stops in a fixed order: flag, wake-ups, acceptor, connections, descriptors. The descriptors are
// closed last because the threads poll them until they end.
HttpServer::~HttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // Nobody reads this byte, so the pipe stays readable and wakes the acceptor and each connection
  // blocked in poll, however many there are.
  const char byte = 1;
  (void)!::write(wake_pipe_[1], &byte, 1);
  acceptor_.join();
  // With the acceptor joined the list can't grow. It is moved out so the joins happen without the
  // mutex, which the connection threads still need in order to finish.
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
  ::close(listen_fd_);
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
}

std::string HttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void HttpServer::enqueue(ScriptedResponse response) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(response));
}

void HttpServer::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<RecordedRequest> HttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t HttpServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

bool HttpServer::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void HttpServer::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake pipe is looked at before the socket, so a connection arriving together with
    // shutdown is not accepted.
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // Tested under the same lock that guards the list, so no connection thread is added once
    // stopping_ is seen set. Finished threads stay in the list until the destructor joins them.
    if (stopping_) {
      ::close(fd);
      return;
    }
    connections_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

bool HttpServer::pause(std::chrono::milliseconds d) {
  if (d.count() <= 0) return true;
  std::unique_lock lock(mutex_);
  // wait_for returns the predicate's value: true means stopping, hence the negation. New requests
  // signal the same condition variable, but they don't shorten the pause, since the predicate is
  // still false.
  return !changed_.wait_for(lock, d, [&] { return stopping_; });
}

ScriptedResponse HttpServer::next_response(const RecordedRequest& request) {
  // The handler is copied under the lock and called outside it, so it may call back into the
  // server, and a slow one doesn't hold up other connections. It can run on several connection
  // threads at once.
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    if (!queue_.empty()) {
      ScriptedResponse r = std::move(queue_.front());
      queue_.pop_front();
      return r;
    }
    handler = handler_;
  }
  if (handler) return handler(request);
  ScriptedResponse none;
  none.status = 404;
  return none;
}

void HttpServer::serve(int fd) {
  std::string data;
  char buffer[16 * 1024];
  std::size_t header_end = std::string::npos;
  std::size_t content_length = 0;
  RecordedRequest request;
  // Reads more bytes, waking up for the stop pipe; false on close, error or stop.
  auto read_more = [&] {
    for (;;) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (fds[1].revents != 0) return false;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
  };
  // Headers may arrive in pieces, so the search is repeated after each read. Bytes after the blank
  // line are already part of the body and stay in `data`.
  while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (!read_more()) return;
  }
  {
    std::string_view head(data.data(), header_end);
    std::size_t eol = head.find("\r\n");
    request.request_line = std::string(head.substr(0, eol));
    // The last header line has no CRLF left in `head`, as header_end points at the one that ends
    // it. Hence the npos cases here and in the loop.
    std::string_view rest = eol == std::string_view::npos ? "" : head.substr(eol + 2);
    while (!rest.empty()) {
      std::size_t end = rest.find("\r\n");
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
      std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      // Leading spaces are removed from the value, but trailing ones are kept as sent. Lines
      // without a colon are skipped.
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    std::string_view line = request.request_line;
    // The target lies between the first and last space. For "GET /a?b=1 HTTP/1.1" these are at 3
    // and 10, giving "/a?b=1", path "/a" and query "b=1". With a single space both searches find
    // the same one and the target stays empty.
    std::size_t sp1 = line.find(' ');
    std::size_t sp2 = line.rfind(' ');
    request.method = std::string(line.substr(0, sp1));
    if (sp1 != std::string_view::npos && sp2 > sp1) {
      request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    }
    std::size_t q = request.target.find('?');
    request.path = request.target.substr(0, q);
    if (q != std::string::npos) request.query = request.target.substr(q + 1);
    std::string length = request.header("Content-Length");
    if (!length.empty()) content_length = std::stoul(length);
  }
  const std::size_t body_start = header_end + 4;
  // Cannot underflow, as the blank line was found and so body_start is at most data.size().
  // Without a Content-Length the body is empty, and bytes beyond the stated length are dropped.
  while (data.size() - body_start < content_length) {
    if (!read_more()) return;
  }
  request.body = data.substr(body_start, content_length);
  {
    std::lock_guard lock(mutex_);
    // Recorded before the response is chosen and before any delay, so wait_for_requests can return
    // while the client still waits for its answer.
    requests_.push_back(request);
  }
  changed_.notify_all();

  ScriptedResponse response = next_response(request);
  if (!pause(response.delay)) return;
  std::string head =
      "HTTP/1.1 " + std::to_string(response.status) + " " +
      (response.reason.empty() ? standard_reason(response.status) : response.reason) + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  // Status 204 and 304 carry no body, so no length is announced. A script that supplies its own
  // Content-Length should set omit_content_length, or the header goes out twice.
  if (!response.omit_content_length && response.status != 204 && response.status != 304) {
    head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  }
  head += "Connection: close\r\n\r\n";
  if (!send_all(fd, head)) return;
  if (!pause(response.body_delay)) return;
  // A HEAD request still gets the length of the body it would have received, but not the body.
  if (response.status != 204 && response.status != 304 && request.method != "HEAD") {
    send_all(fd, response.body);
  }
  ::shutdown(fd, SHUT_WR);
}

}  // namespace pel::test
