/*
 * Builds the exception text from the offset, in hex, and the caller's reason, and keeps the bare
 * offset beside it.
 */
#include "IceTable/C_IceFormatError.h"

#include <cstdio>

namespace {

std::string Describe(size_t offset, const std::string& what) {
    char where[64];
    std::snprintf(where, sizeof(where), "emulator table list, offset 0x%zX: ", offset);
    return where + what;
}

} // namespace

C_IceFormatError::C_IceFormatError(size_t offset, const std::string& what)
    : std::runtime_error(Describe(offset, what)), m_offset(offset) {}
