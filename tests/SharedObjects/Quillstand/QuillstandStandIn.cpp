// Stand-in for the outside program-log library: the log object writes each entry as one text line
// into the file it opened. QUILLSTAND_NO_INITIALIZE leaves out the "Initialize" export,
// QUILLSTAND_FAILING_INITIALIZE makes it refuse with an error text.
#include "IProgramLogger.h"

#include <cstdio>
#include <string>

namespace {

class StandInLogger final : public IProgramLogger {
public:
    void Reset() override {
        Close();
        m_truncate = true;
    }
    int32_t Open(const char* path) override {
        Close();
        m_file = std::fopen(path, m_truncate ? "wb" : "ab");
        m_truncate = false;
        if (m_file == nullptr) {
            m_error = std::string("cannot open ") + path;
            return 0;
        }
        return 1;
    }
    int32_t AddEntry(const char* text) override {
        if (m_file == nullptr) {
            m_error = "no log file is open";
            return 0;
        }
        std::fprintf(m_file, "%s\n", text);
        std::fflush(m_file);
        return 1;
    }
    void Close() override {
        if (m_file != nullptr) {
            std::fclose(m_file);
            m_file = nullptr;
        }
    }
    void Release() override {
        Close();
        delete this;
    }
    const char* GetErrorText() override { return m_error.c_str(); }

    void Fail(const char* text) { m_error = text; }

private:
    std::FILE* m_file = nullptr;
    bool m_truncate = false;
    std::string m_error;
};

} // namespace

extern "C" __attribute__((visibility("default"))) void CreateManageLogger(IProgramLogger** logger) {
    *logger = new StandInLogger();
}

#ifndef QUILLSTAND_NO_INITIALIZE
extern "C" __attribute__((visibility("default"))) int32_t Initialize(IProgramLogger* logger) {
#ifdef QUILLSTAND_FAILING_INITIALIZE
    static_cast<StandInLogger*>(logger)->Fail("The log template is missing");
    return 0;
#else
    (void)logger;
    return 1;
#endif
}
#endif
