// The firmware note shown while the box takes new firmware: opened with a text, moved on in
// percent steps, closed. Until a host shows it in a window it goes to the console and the log.
#pragma once

#include <string_view>

class I_IceNote {
public:
    virtual ~I_IceNote() = default;
    virtual void Open(std::string_view text) = 0;
    virtual void Percent(int percent) = 0;
    virtual void Close() = 0;
};

class C_ConsoleIceNote final : public I_IceNote {
public:
    void Open(std::string_view text) override;
    void Percent(int percent) override;
    void Close() override {}
    static C_ConsoleIceNote& Instance();
};
