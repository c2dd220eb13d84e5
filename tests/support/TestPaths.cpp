/*
 * Reads the two folders from environment variables at each call, and throws when one is unset or
 * empty rather than return an empty path.
 */
#include "tests/support/TestPaths.h"

#include <cstdlib>
#include <stdexcept>

namespace {
std::string RequiredEnv(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        throw std::runtime_error(std::string(name) + " is not set; run the tests through ctest");
    return value;
}
} // namespace

std::string BinDir() {
    return RequiredEnv("TOLVA_BIN_DIR");
}
std::string SourceDir() {
    return RequiredEnv("TOLVA_SOURCE_DIR");
}
