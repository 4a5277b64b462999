/*
 * Formats the failure code once, so what() can return stored text.
 */
#include "Common/ChipInfo/C_HResultException.h"

#include <cstdint>
#include <cstdio>

C_HResultException::C_HResultException(HRESULT code) : m_code(code) {
    std::snprintf(m_text, sizeof m_text, "HRESULT 0x%08X", static_cast<uint32_t>(code));
}
