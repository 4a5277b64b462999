// The emulator command log: one text line before and after each command block, and optionally the
// payload of every data command in a numbered dump file. Used only under the transport's lock.
#pragma once

#include "Platform/WinTypes.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>

class C_UsbCmdLogger {
public:
    // Logging classes (the high byte of a command-name row).
    static constexpr BYTE kControl = 0xA2;
    static constexpr BYTE kDataOut = 0xA3;
    static constexpr BYTE kDataIn = 0xA4;

    struct CommandName {
        WORD code; // logging class << 8 | command code
        const char* name;
    };
    static std::span<const CommandName> CommandNames();

    void SetLogPath(std::string path) { m_path = std::move(path); }
    const std::string& LogPath() const { return m_path; }
    void SetDumpFlag(bool dump) { m_dump = dump; }
    bool DumpFlag() const { return m_dump; }
    void SetDelay(int milliseconds) { m_delay = milliseconds; }
    int Delay() const { return m_delay; }

    void LogCommand(BYTE code, std::span<const BYTE> parameters);
    void LogResult(BYTE code, std::span<const BYTE> data, std::span<const BYTE> parameters);

private:
    struct Entry {
        BYTE code;
        BYTE kind;
        const char* name;
    };
    bool Prepare();
    void Append(const std::string& line);
    // The first free name of "<stem>000.bin", "<stem>NNN.bin" from the counter on; the counter
    // moves past every name tried.
    std::string NextDumpName(const char* stem, int& counter);

    std::string m_path;
    std::map<BYTE, Entry> m_codes;
    int m_downloadCounter = 1;
    int m_uploadCounter = 1;
    bool m_dump = false;
    bool m_prepared = false;
    bool m_enabled = false;
    int m_delay = 0;
};
