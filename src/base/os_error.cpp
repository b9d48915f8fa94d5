#include "base/os_error.hpp"

#include <cstring>

namespace pel::base {

std::string os_error_description(int error_number) {
  char buf[256];
  // The GNU strerror_r answers a pointer that may or may not be `buf`.
  return strerror_r(error_number, buf, sizeof buf);
}

std::string os_error_text(int error_number) {
  return os_error_description(error_number) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace pel::base
