#include "fuzz_targets.hpp"

namespace pel::fuzz {

void more_targets(std::string_view) {}

}  // namespace pel::fuzz
