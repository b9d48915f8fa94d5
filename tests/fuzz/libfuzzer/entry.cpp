// The libFuzzer entry of one target, chosen at build time with -DPEL_FUZZ_TARGET=<name>
// (tests/fuzz/CMakeLists.txt, with PEL_FUZZERS on and clang as the compiler).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pel::fuzz::PEL_FUZZ_TARGET(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
