/*
 * Filters log calls by level, builds one line and hands it to the virtual Write of a sink. Log and
 * LogAt test the level before they touch the arguments or the lock, then pass a va_list to Emit.
 * Emit builds the line in the shared m_line as time stamp, level, optional process id, message and
 * optional source position, and holds m_lock until Write returns. Init takes the level and the
 * process id switch from the settings file when it exists.
 */
#include "Common/Log/C_ZoLogger.h"

#include "Common/FileIO/FileHelpers.h"
#include "Common/Log/ZoLogSupport.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

// How long a line waits for the lock before it is dropped.
constexpr std::chrono::milliseconds kLockWait{500};

// Indexed by level, so order and count must match the 0 to 5 test in GetLevelName.
const char* const kLevelNames[] = {"FETAL", "ERROR", "WARNING", "INFO", "DEBUG", "TRACE"};

// Appends the formatted text, however long it is.
void AppendFormatV(std::string& out, const char* format, va_list args) FLASHPRESS_PRINTF(2, 0);
void AppendFormatV(std::string& out, const char* format, va_list args) {
    if (format == nullptr) {
        return;
    }
    va_list measure;
    // The measuring pass uses up its va_list, so it works on a copy and leaves args for the
    // writing pass.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0) {
        return;
    }
    const size_t start = out.size();
    // The extra byte takes the NUL that vsnprintf writes and is cut off again: 5 characters added
    // to 10 resize to 16, then to 15.
    out.resize(start + static_cast<size_t>(length) + 1);
    std::vsnprintf(out.data() + start, static_cast<size_t>(length) + 1, format, args);
    out.resize(start + static_cast<size_t>(length));
}

void AppendFormat(std::string& out, const char* format, ...) FLASHPRESS_PRINTF(2, 3);
void AppendFormat(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatV(out, format, args);
    va_end(args);
}

void AppendTimeStamp(std::string& out) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr) {
        return;
    }
    char stamp[64];
    const size_t length = std::strftime(stamp, sizeof stamp, "[%Y/%m/%d %H:%M:%S] ", &local);
    out.append(stamp, length);
}

} // namespace

const char* GetLevelName(int level) {
    if (level < 0 || level > 5) {
        return nullptr;
    }
    return kLevelNames[level];
}

C_ZoLogger::C_ZoLogger() = default;

C_ZoLogger::~C_ZoLogger() = default;

void C_ZoLogger::Log(const char* format, int level, ...) {
    if (level > m_level.load(std::memory_order_relaxed)) {
        return;
    }
    va_list args;
    va_start(args, level);
    Emit(level, nullptr, 0, false, format, args);
    va_end(args);
}

void C_ZoLogger::LogAt(const char* format, int level, const char* sourceFile, int sourceLine, ...) {
    if (level > m_level.load(std::memory_order_relaxed)) {
        return;
    }
    va_list args;
    va_start(args, sourceLine);
    Emit(level, sourceFile, sourceLine, true, format, args);
    va_end(args);
}

void C_ZoLogger::Emit(int level, const char* sourceFile, int sourceLine, bool withSource, const char* format,
                      va_list args) {
    std::unique_lock lock(m_lock, std::defer_lock);
    if (!lock.try_lock_for(kLockWait)) {
        return;
    }
    m_line.clear();
    AppendTimeStamp(m_line);
    if (const char* name = GetLevelName(level)) {
        m_line += name;
        m_line += ':';
    } else {
        AppendFormat(m_line, "Lv%d:", level);
    }
    if (m_showPid == 1) {
        // Padded with zeros to five digits: process 42 gives [PID_00042].
        AppendFormat(m_line, "[PID_%.5d]", static_cast<int>(::getpid()));
    }
    AppendFormatV(m_line, format, args);
    if (withSource) {
        AppendFormat(m_line, "(%s:%d)\n", sourceFile != nullptr ? sourceFile : "", sourceLine);
    } else {
        m_line += '\n';
    }
    Write(m_line.c_str());
}

// The base class discards the line; a sink overrides this.
void C_ZoLogger::Write(const char*) {}

int C_ZoLogger::Init() {
    const std::string settings = zolog::SettingsPath();
    if (!FileExists(settings.c_str())) {
        return 0;
    }
    const int level = zolog::ReadInt(settings, "Level", zolog::kMissing);
    // Without a "Level" entry both settings stay as they were, even when "ShowPID" is present.
    if (level == zolog::kMissing) {
        return 0;
    }
    m_level.store(level, std::memory_order_relaxed);
    m_showPid = zolog::ReadInt(settings, "ShowPID", 0);
    return 1;
}
