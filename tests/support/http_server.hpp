#pragma once
// A small real HTTP/1.1 server for tests: listens on 127.0.0.1 on an ephemeral port, records every
// request as it arrived (raw request line, headers in order, body) and answers scripted responses.
// One request per connection; the server closes each connection after its answer.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pel::test {

struct RecordedRequest {
  std::string request_line;  // "GET /v1/gifs/search?q=a HTTP/1.1"
  std::string method;
  std::string target;                                        // path with query, as sent
  std::string path;                                          // target up to "?"
  std::string query;                                         // after "?", as sent (still encoded)
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
  std::string body;

  // First header with this name (ASCII case-insensitive); empty when absent.
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const;
};

struct ScriptedResponse {
  int status = 200;
  std::string reason{};  // empty: the standard phrase
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  std::chrono::milliseconds delay{0};       // before the status line
  std::chrono::milliseconds body_delay{0};  // after the headers, before the body
  bool omit_content_length = false;         // body runs until the connection closes
};

class HttpServer {
 public:
  using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

  HttpServer();  // starts listening at once
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:PORT"
  std::string url(const std::string& target) const { return base_url() + target; }

  // Answers queued responses first, one per request, then the handler; without either, 404.
  void enqueue(ScriptedResponse response);
  void set_handler(Handler handler);

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // Waits until at least n requests have been recorded; false on time-out.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const;

 private:
  void accept_loop();
  void serve(int fd);
  ScriptedResponse next_response(const RecordedRequest& request);
  // Sleeps for d unless the server is stopping; false when stopping.
  bool pause(std::chrono::milliseconds d);

  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;  // guards everything below
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::deque<ScriptedResponse> queue_;
  Handler handler_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace pel::test
