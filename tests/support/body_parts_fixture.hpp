#pragma once
// The bodies of page commands in parts that both sides are tested with (tests/fixtures/
// body_parts.json, whose "about" says what it holds): the page's writer makes them, every shell
// reads them. Header-only: each test gets PEL_FIXTURES_DIR from pel_test.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace pel::testing {

struct PartsCall {
  std::string name;
  std::string hex;   // the body, as the fixture writes it
  std::string body;  // its bytes
  bool hold = false;
  std::optional<std::size_t> max_bytes;  // the session's own bound, where it has one
  std::optional<std::string> text;       // the joined text, for a call the shell takes
  std::optional<std::string> error;      // why the shell refuses it
  std::vector<std::uint32_t> held;       // the tokens held afterwards, sorted
  std::vector<std::uint32_t> order;      // the order held afterwards
  std::uint32_t held_name = 0;
};

struct PartsSession {
  std::string name;
  bool save = false;  // a library save_snapshot as the page sends it
  std::vector<PartsCall> calls;
};

struct PartsFixture {
  std::size_t max_bytes = 0;
  std::vector<PartsSession> sessions;

  const PartsSession& session(const std::string& name) const {
    for (const auto& s : sessions)
      if (s.name == name) return s;
    throw std::runtime_error("no session " + name + " in body_parts.json");
  }
};

inline std::string bytes_of_hex(const std::string& hex) {
  std::string out(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return out;
}

inline PartsFixture parts_fixture() {
  std::ifstream in(PEL_FIXTURES_DIR "/body_parts.json");
  std::stringstream text;
  text << in.rdbuf();
  const auto j = nlohmann::json::parse(text.str());
  PartsFixture fixture;
  fixture.max_bytes = j.at("max_bytes").get<std::size_t>();
  for (const auto& s : j.at("sessions")) {
    PartsSession session{s.at("name").get<std::string>(), s.value("save", false), {}};
    for (const auto& c : s.at("calls")) {
      PartsCall call;
      call.name = c.at("name").get<std::string>();
      call.hex = c.at("body").get<std::string>();
      call.body = bytes_of_hex(call.hex);
      call.hold = c.value("hold", false);
      if (c.contains("max_bytes")) call.max_bytes = c["max_bytes"].get<std::size_t>();
      if (c.contains("text")) call.text = c["text"].get<std::string>();
      if (c.contains("error")) call.error = c["error"].get<std::string>();
      call.held = c.at("held").get<std::vector<std::uint32_t>>();
      call.order = c.at("order").get<std::vector<std::uint32_t>>();
      call.held_name = c.at("held_name").get<std::uint32_t>();
      session.calls.push_back(std::move(call));
    }
    fixture.sessions.push_back(std::move(session));
  }
  return fixture;
}

}  // namespace pel::testing
