#pragma once
// The window handles the program holds.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/shell.hpp"

namespace pel::shells {

struct Windows;
struct WindowRecord;

// The handle of one window; it stays valid after the window, and the shell, have gone.
class GtkWindowHandle final : public platform::Window {
 public:
  GtkWindowHandle(std::weak_ptr<Windows> windows, std::string label)
      : windows_(std::move(windows)), label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  platform::ShellResult show() override;
  platform::ShellResult unminimize() override;
  platform::ShellResult set_focus() override;
  platform::ShellResult close() override;
  platform::ShellResult set_title(std::string_view title) override;
  platform::ShellResult set_icon(const platform::Icon& icon) override;
  std::expected<bool, std::string> is_visible() override;

 private:
  platform::ShellResult request(std::function<platform::ShellResult(WindowRecord&)> action);
  std::weak_ptr<Windows> windows_;
  std::string label_;
};

}  // namespace pel::shells
