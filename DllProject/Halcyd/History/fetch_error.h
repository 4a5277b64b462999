// A program byte the trace history asked for and the download images cannot give. The text is
// the history row that takes the instruction's place.
#pragma once

#include <exception>
#include <string>

class fetch_error : public std::exception {
public:
    static constexpr int kInternal = 0;   // internal address out of range
    static constexpr int kExternal = 1;   // external address out of range
    static constexpr int kNoExternal = 2; // no external image yet

    fetch_error(int code, std::string text) : m_code(code), m_text(std::move(text)) {}
    const char* what() const noexcept override { return m_text.c_str(); }
    int code() const noexcept { return m_code; }

private:
    int m_code;
    std::string m_text;
};
