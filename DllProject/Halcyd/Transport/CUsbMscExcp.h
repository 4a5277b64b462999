// What the transport and the emulator command set throw on every failure, by value. The high word
// of the code names the failing step, the low word is the errno of that step or one of the fixed
// values (0x57 bad argument, 0x371D bad reply, ...). A code of 0 means the message carries the text.
#pragma once

#include "Platform/WinTypes.h"

#include <string>

class CUsbMscExcp {
public:
    CUsbMscExcp(DWORD code, std::string name = {}, std::string message = {})
        : m_code(code), m_name(std::move(name)), m_message(std::move(message)) {}
    // A step's high word with the errno of that step.
    static CUsbMscExcp Step(WORD step, int error, std::string name = {}, std::string message = {}) {
        return CUsbMscExcp(static_cast<DWORD>(step) << 16 | (static_cast<DWORD>(error) & 0xFFFF),
                           std::move(name), std::move(message));
    }

    DWORD Code() const { return m_code; }
    WORD Step() const { return static_cast<WORD>(m_code >> 16); }
    WORD SystemCode() const { return static_cast<WORD>(m_code & 0xFFFF); }
    const std::string& Name() const { return m_name; }
    const std::string& Message() const { return m_message; }
    // Filled by the session's error report.
    const std::string& Text() const { return m_text; }
    void SetText(std::string text) { m_text = std::move(text); }

private:
    DWORD m_code;
    std::string m_name;
    std::string m_message;
    std::string m_text;
};
