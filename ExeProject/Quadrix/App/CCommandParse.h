// Sorts the program's arguments into flags (those that begin with "/" or "-", kept without that
// character) and plain parameters. The shell has already taken the quotes off; plain parameters
// are kept but nothing reads them.
#pragma once

#include "Platform/WinTypes.h"

#include <span>
#include <string>
#include <vector>

class CCommandParse {
public:
    virtual ~CCommandParse() = default;

    // Every argument after the program name, in order.
    void ParseArguments(std::span<const std::string> argv);
    virtual void ParseParam(const char* param, BOOL isFlag, BOOL isLast);

    const std::vector<std::string>& Flags() const { return m_Flags; }
    std::vector<std::string>& Flags() { return m_Flags; }
    const std::vector<std::string>& Params() const { return m_Params; }

private:
    std::vector<std::string> m_Flags;
    std::vector<std::string> m_Params;
};
