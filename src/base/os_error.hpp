#pragma once
// The system's texts for an error number (errno).

#include <string>

namespace pel::base {

// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

// "No such file or directory": the same without the number.
std::string os_error_description(int error_number);

}  // namespace pel::base
