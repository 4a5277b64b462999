// What the chip-information tests share: a private folder, a scripted prompt that records every
// box, no file fault left armed afterwards, and a module folder of the test's own (a copy of the
// probe library loaded from there and made the library's module, with the stand-in Vantry library
// beside it when asked), as the driver library's folder is in a real run.
#pragma once

#include "../../SharedObjects/Vantry/VantryStandIn.h"
#include "Common/Sys/ModuleInstance.h"
#include "Platform/FileFault.h"
#include "Platform/ModuleHandle.h"
#include "Platform/Prompt.h"
#include "Support/TempDir.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

inline std::string ChipInfoData(std::string_view name) {
    return std::string(FLASHPRESS_TEST_DATA_DIR) + "/chipinfo/" + std::string(name);
}

class ChipInfoFixture : public ::testing::Test {
protected:
    ChipInfoFixture() : m_savedInstance(g_hInstance), m_scope(m_prompt) {
        g_hInstance = platform::ThisModule();
    }
    ~ChipInfoFixture() override {
        platform::ClearFileFaults();
        g_hInstance = m_savedInstance;
        if (m_module != nullptr) {
            ::dlclose(m_module);
        }
        // The stand-in stays loaded, as the loaders keep it: only our reference goes.
        if (m_standIn != nullptr) {
            ::dlclose(m_standIn);
        }
    }

    enum class Vantry { None, StandIn, WithoutEntries };

    // Makes `Module()` the module's folder. The Vantry library beside it is the stand-in, none,
    // or a library without its entry points.
    void UseModuleFolder(Vantry vantry) {
        const std::filesystem::path folder = m_dir.Path() / "module";
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(FLASHPRESS_PROBE_LIBRARY, folder / "Probe.so");
        if (vantry == Vantry::StandIn) {
            std::filesystem::copy_file(FLASHPRESS_VANTRY_STANDIN, folder / "Vantry.so");
        } else if (vantry == Vantry::WithoutEntries) {
            std::filesystem::copy_file(FLASHPRESS_PROBE_LIBRARY, folder / "Vantry.so");
        }
        m_module = ::dlopen((folder / "Probe.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_module, nullptr) << ::dlerror();
        g_hInstance = ::dlsym(m_module, "ProbeAnswer");
    }

    // The module's folder, without a trailing "/".
    std::string Module() const { return (m_dir.Path() / "module").string(); }
    std::string InModule(std::string_view name) const { return Module() + "/" + std::string(name); }
    std::string WriteInModule(std::string_view name, std::string_view text) const {
        return m_dir.Write("module/" + std::string(name), text);
    }

    // Opens the stand-in beside the module (the same library the loaders bind), sets what it
    // declines and forgets its calls.
    void ResetStandIn(unsigned declined = 0) {
        if (m_standIn == nullptr) {
            m_standIn = ::dlopen(InModule("Vantry.so").c_str(), RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(m_standIn, nullptr) << ::dlerror();
        }
        reinterpret_cast<VantryStandInResetProc>(::dlsym(m_standIn, "VantryStandInReset"))(declined);
    }
    // The stand-in's calls since the last reset, one per line.
    std::vector<std::string> StandInCalls() const {
        const char* text =
            reinterpret_cast<VantryStandInCallsProc>(::dlsym(m_standIn, "VantryStandInCalls"))();
        std::vector<std::string> lines;
        std::string_view rest = text;
        while (!rest.empty()) {
            const size_t end = rest.find('\n');
            lines.emplace_back(rest.substr(0, end));
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
        return lines;
    }

    std::vector<platform::ScriptedPrompt::Question> Boxes() const { return m_prompt.Questions(); }

    testsupport::TempDir m_dir;
    platform::ScriptedPrompt m_prompt;

private:
    HINSTANCE m_savedInstance;
    platform::ScopedPrompt m_scope;
    void* m_module = nullptr;
    void* m_standIn = nullptr;
};
