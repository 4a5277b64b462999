// The texts the version checker's message 0x1400 carries as its payload. Codes 1, 2 and 4 carry
// one text (the message, or the script's path); codes 3 and 5 carry a small record.
#pragma once

#include <array>
#include <string>
#include <string_view>

struct sVersionNotice {
    std::string ToolName;
    std::string CurrentVersion;
    std::string LatestVersion;
    std::string Note;

    std::string Pack() const;
    // Missing fields stay empty.
    static sVersionNotice Unpack(std::string_view payload);
};

struct sVersionProgress {
    int Percent = 0;
    std::string Text;

    std::string Pack() const;
    static sVersionProgress Unpack(std::string_view payload);
};
