// The ICP page's program log: one text line per run, appended to the file the page opens (the
// page names it: "<program-log folder>/<object file's name>.xlsx"). A Reset makes the next Open
// start the file empty.
#pragma once

#include "IProgramLogger.h"

#include <cstdio>
#include <memory>
#include <string>

class CQuillstandLogger final : public IProgramLogger {
public:
    void Reset() override;
    int32_t Open(const char* path) override;
    int32_t AddEntry(const char* text) override;
    void Close() override;
    void Release() override;
    const char* GetErrorText() override;

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, FileCloser> m_file;
    std::string m_path;
    bool m_truncate = false;
    std::string m_error;
};
