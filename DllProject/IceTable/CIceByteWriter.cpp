#include "IceTable/CIceByteWriter.h"

#include <cstring>

void CIceByteWriter::WriteI16(int16_t value) {
    const auto bits = static_cast<uint16_t>(value);
    m_bytes.push_back(static_cast<uint8_t>(bits));
    m_bytes.push_back(static_cast<uint8_t>(bits >> 8));
}

void CIceByteWriter::WriteI32(int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        m_bytes.push_back(static_cast<uint8_t>(bits >> shift));
    }
}

void CIceByteWriter::WriteText(const char* text, size_t size) {
    const size_t length = text != nullptr ? strnlen(text, size) : 0;
    m_bytes.insert(m_bytes.end(), text, text + length);
    WriteZeros(size - length);
}
