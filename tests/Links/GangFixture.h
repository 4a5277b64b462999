// What every gang box test sets up: the settings the commands read (restored afterwards), a
// step-file folder, the pause hook recording instead of sleeping, and a page whose window records
// the messages it gets.
#pragma once

#include "Links/sGangPage.h"
#include "Platform/MessageTarget.h"
#include "Platform/Sleep.h"
#include "Settings/sGlobalSetting.h"
#include "Support/SealedChangeGate.h"
#include "Support/TempDir.h"

#include <optional>
#include <string>
#include <vector>

namespace gangtest {

class GangEnvironment {
public:
    // `sealed`: the change gate sealed for the environment's life, as a sealed run of a page
    // leaves it; a test of the gate itself runs unsealed.
    explicit GangEnvironment(bool sealed = true) : m_saved(Save()) {
        if (sealed) {
            gate.emplace();
        }
        g_GlobalSetting.Download = 1;
        g_GlobalSetting.Verify = 1;
        g_GlobalSetting.Store = 0;
        g_GlobalSetting.CommandTimeout = 100;
        g_GlobalSetting.CommandParam.Console = 0;
        g_GlobalSetting.StoreDataFolder = (dir.Path() / "StoreData").string() + "/";
        std::filesystem::create_directories(dir.Path() / "StoreData");
        m_previousSleep = platform::SetProtocolPauseHook([this](DWORD ms) { sleeps.push_back(ms); });
        page.hWnd = &window;
    }
    ~GangEnvironment() {
        platform::SetProtocolPauseHook(m_previousSleep);
        g_GlobalSetting.Download = m_saved.Download;
        g_GlobalSetting.Verify = m_saved.Verify;
        g_GlobalSetting.Store = m_saved.Store;
        g_GlobalSetting.CommandTimeout = m_saved.CommandTimeout;
        g_GlobalSetting.CommandParam.Console = m_saved.Console;
        g_GlobalSetting.StoreDataFolder = m_saved.StoreDataFolder;
    }
    GangEnvironment(const GangEnvironment&) = delete;
    GangEnvironment& operator=(const GangEnvironment&) = delete;

    std::string StepFile(const std::string& name) const { return (dir.Path() / "StoreData" / name).string(); }

    // The payloads of the page messages with this code, in order.
    std::vector<std::string> Payloads(WPARAM code) const {
        std::vector<std::string> texts;
        for (const auto& message : window.MessagesWithId(sGangPage::kPageMessage)) {
            if (message.wParam == code) {
                texts.push_back(message.payload);
            }
        }
        return texts;
    }
    // The distinct status texts in the order they were first shown.
    std::vector<std::string> Statuses() const {
        std::vector<std::string> texts;
        for (const auto& text : Payloads(sGangPage::kCodeStatus)) {
            if (texts.empty() || texts.back() != text) {
                texts.push_back(text);
            }
        }
        return texts;
    }
    // lParam of the last status message (its colour).
    LPARAM LastStatusColor() const {
        LPARAM color = -1;
        for (const auto& message : window.MessagesWithId(sGangPage::kPageMessage)) {
            if (message.wParam == sGangPage::kCodeStatus) {
                color = message.lParam;
            }
        }
        return color;
    }

    testsupport::TempDir dir;
    // The tests drive the boxes' SPI-flash steps themselves, as a sealed run of a page does.
    std::optional<testsupport::SealedChangeGate> gate;
    platform::MessageRecorder window;
    sGangPage page;
    std::vector<DWORD> sleeps;

private:
    struct Saved {
        BYTE Download, Verify, Store;
        int32_t CommandTimeout;
        BYTE Console;
        std::string StoreDataFolder;
    };
    static Saved Save() {
        return Saved{g_GlobalSetting.Download,
                     g_GlobalSetting.Verify,
                     g_GlobalSetting.Store,
                     g_GlobalSetting.CommandTimeout,
                     g_GlobalSetting.CommandParam.Console,
                     g_GlobalSetting.StoreDataFolder};
    }

    Saved m_saved;
    platform::SleepHook m_previousSleep;
};

} // namespace gangtest
