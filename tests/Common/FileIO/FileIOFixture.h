// What the FileIO tests share: a private folder, this module as the library's module handle
// (so its message texts load), a scripted prompt that records every box, and no file fault left
// armed afterwards.
#pragma once

#include "Common/Sys/ModuleInstance.h"
#include "Platform/FileFault.h"
#include "Platform/ModuleHandle.h"
#include "Platform/Prompt.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class FileIOFixture : public ::testing::Test {
protected:
    FileIOFixture() : m_savedInstance(g_hInstance), m_scope(m_prompt) {
        g_hInstance = platform::ThisModule();
    }
    ~FileIOFixture() override {
        platform::ClearFileFaults();
        g_hInstance = m_savedInstance;
    }

    std::string Dir() const { return m_dir.Path().string() + "/"; }
    std::vector<platform::ScriptedPrompt::Question> Boxes() const { return m_prompt.Questions(); }

    testsupport::TempDir m_dir;
    platform::ScriptedPrompt m_prompt;

private:
    HINSTANCE m_savedInstance;
    platform::ScopedPrompt m_scope;
};
