// The failure code the chip-information classes raise when a caller breaks their contract (a null
// name or folder). Hosts that call through an interface boundary catch it and return the code.
#pragma once

#include "Platform/WinTypes.h"

#include <exception>

class C_HResultException : public std::exception {
public:
    explicit C_HResultException(HRESULT code);

    HRESULT Code() const { return m_code; }
    // "HRESULT 0x80004005" and the like.
    const char* what() const noexcept override { return m_text; }

private:
    HRESULT m_code;
    char m_text[24];
};
