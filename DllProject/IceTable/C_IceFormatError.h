// A serialised table list that breaks one of the format's bounds; names the offset of the record.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

class C_IceFormatError : public std::runtime_error {
public:
    C_IceFormatError(size_t offset, const std::string& what);
    size_t Offset() const { return m_offset; }

private:
    size_t m_offset;
};
