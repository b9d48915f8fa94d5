#pragma once
// A private D-Bus session bus with a stand-in file manager on it, for tests of revealing files.
// It starts dbus-daemon with a configuration of its own (no service activation, so no real file
// manager of the machine can start on it), owns org.freedesktop.FileManager1 and answers
// ShowItems after a set delay, recording every call. The bus and the file manager run on a
// thread of their own; the destructor stops both.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pel::test {

class FakeFileManager {
 public:
  // `answer_delay`: how long each ShowItems call waits for its answer (in ms).
  explicit FakeFileManager(std::chrono::milliseconds answer_delay);
  ~FakeFileManager();
  FakeFileManager(const FakeFileManager&) = delete;
  FakeFileManager& operator=(const FakeFileManager&) = delete;

  // Whether the bus runs and the file manager owns its name; the reason when not.
  bool ready() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // The bus address, for DBUS_SESSION_BUS_ADDRESS or the launcher's options.
  const std::string& address() const { return address_; }

  // The URIs of every ShowItems call so far, in arrival order.
  std::vector<std::string> shown();
  // How many calls have been answered.
  std::size_t answered();
  // Waits until `count` calls have arrived; false when the time passed first.
  bool wait_for_calls(std::size_t count, std::chrono::milliseconds limit);

  struct Server;  // the bus connection and its thread (fake_file_manager.cpp)

 private:
  std::filesystem::path dir_;
  std::string address_;
  std::string error_;
  int daemon_pid_ = -1;
  std::shared_ptr<Server> server_;
};

}  // namespace pel::test
