// What the message tests share: this module as the library's module handle (restored after),
// string resources that vanish with the test, a scripted prompt and a window that keeps the
// reports it receives.
#pragma once

#include "Common/Msg/sMsgReport.h"
#include "Common/Sys/ModuleInstance.h"
#include "Platform/MessageTarget.h"
#include "Platform/ModuleHandle.h"
#include "Platform/Prompt.h"
#include "Platform/StringTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

class MsgFixture : public ::testing::Test {
protected:
    MsgFixture() : m_savedInstance(g_hInstance), m_scope(m_prompt) { g_hInstance = platform::ThisModule(); }

    ~MsgFixture() override {
        for (UINT id : m_resources) {
            platform::StringTable::Instance().Remove(id);
        }
        g_hInstance = m_savedInstance;
    }

    void AddResource(UINT id, const std::string& text) {
        platform::StringTable::Instance().Add(id, text);
        m_resources.push_back(id);
    }

    void AddPrefixes() {
        AddResource(0xA000, "Error: ");
        AddResource(0xA001, "Warning: ");
    }

    // The reports as the window saw them while the sender waited.
    std::vector<sMsgReport> m_reports;
    LRESULT m_answer = 0;
    platform::MessageRecorder m_window{[this](const platform::Message& message) -> LRESULT {
        if (message.id == WM_MSGREPORT && message.lParam != 0) {
            sMsgReport report;
            std::memcpy(&report, reinterpret_cast<const void*>(message.lParam), sizeof(report));
            m_reports.push_back(report);
        }
        return m_answer;
    }};
    platform::ScriptedPrompt m_prompt;

private:
    HINSTANCE m_savedInstance;
    platform::ScopedPrompt m_scope;
    std::vector<UINT> m_resources;
};
