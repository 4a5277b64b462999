#include "Common/Log/GetAppLogger.h"

#include "Platform/DebugOutput.h"

#include <memory>
#include <string_view>

namespace {

// Debugger output is diagnostic detail, so it is logged at DEBUG (4): a log set to INFO or
// below stays free of it.
constexpr int kDebugOutputLevel = 4;

class AppLoggerOwner {
public:
    AppLoggerOwner() : m_logger(std::make_unique<C_ZoMultiLogger>()) {
        C_ZoMultiLogger* logger = m_logger.get();
        // The text is data: it goes in as the argument of a fixed format, never as the format.
        platform::SetDebugOutputHook([logger](std::string_view text) {
            logger->Log("%.*s", kDebugOutputLevel, static_cast<int>(text.size()), text.data());
        });
    }
    ~AppLoggerOwner() { platform::SetDebugOutputHook({}); }
    AppLoggerOwner(const AppLoggerOwner&) = delete;
    AppLoggerOwner& operator=(const AppLoggerOwner&) = delete;

    C_ZoMultiLogger* Get() const { return m_logger.get(); }

private:
    std::unique_ptr<C_ZoMultiLogger> m_logger;
};

} // namespace

C_ZoMultiLogger* GetAppLogger() {
    // Initialised exactly once, also when threads make their first call together; destroyed at
    // process end or when the library is unloaded.
    static AppLoggerOwner owner;
    return owner.Get();
}
