// A small window application that loads Halcyd.so from a module folder of its own, opens the
// simulated emulator box and, from inside its running event loop, opens the configuration dialog
// (IceConfig), edits breakpoint 0 through the dialog's controls, presses OK and checks that the
// box holds the new comparator; then downloads an object with the progress window up. The
// program's exit code is the verdict; it prints what failed.
#include "Common/Msg/sMsgReport.h"
#include "I_WIce.h"
#include "Platform/MessageTarget.h"
#include "Platform/HelperProcess.h"
#include "Support/TempDir.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

int g_failures = 0;

void Check(bool condition, const std::string& what) {
    if (!condition) {
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
        ++g_failures;
    }
}

wxDialog* FindDialog(const wxString& title) {
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog != nullptr && dialog->IsModal() && dialog->GetTitle() == title) {
            return dialog;
        }
    }
    return nullptr;
}

template <class Control> Control* Find(wxWindow* dialog, int id) {
    return dynamic_cast<Control*>(wxWindow::FindWindowById(id, dialog));
}

// The value of a key in the simulated box's state, or -1.
long long BoxValue(const fs::path& simulation, const std::string& key) {
    for (const auto& entry : fs::recursive_directory_iterator(simulation)) {
        if (entry.path().filename() != "values.ini") {
            continue;
        }
        std::ifstream file(entry.path());
        for (std::string line; std::getline(file, line);) {
            if (line.rfind(key + "=", 0) == 0) {
                return std::stoll(line.substr(key.size() + 1), nullptr, 0);
            }
        }
    }
    return -1;
}

std::string ObjectBytes(size_t codeSize) {
    std::string bytes(256, '\0');
    const auto put = [&bytes](size_t offset, uint32_t value) {
        std::memcpy(bytes.data() + offset, &value, 4);
    };
    bytes.replace(0, 4, "NF  ");
    put(4, 256);
    put(168, 0x1100);
    put(172, 0x5880000);
    put(176, 0x3000);
    put(188, 256);
    put(192, static_cast<uint32_t>(codeSize + 30));
    for (size_t i = 0; i < codeSize; ++i) {
        bytes.push_back(static_cast<char>(i * 3));
    }
    bytes.append(34, '\0');
    return bytes;
}

class HostApp final : public wxApp {
public:
    bool OnInit() override {
        m_frame = new wxFrame(nullptr, wxID_ANY, "Halcyd host");
        m_frame->Show();
        CallAfter([this] { Run(); });
        return true;
    }

private:
    void Run() {
        RunChecks();
        m_ice.reset();
        m_frame->Destroy();
        ExitMainLoop();
    }

    void RunChecks() {
        setenv("FLASHPRESS_RUNTIME_DIR", m_run.Path().c_str(), 1);
        fs::copy_file(FLASHPRESS_HALCYD, m_module.Path() / "Halcyd.so");
        fs::copy_file(FLASHPRESS_HALCYD_DIALOGS, m_module.Path() / "HalcydDialogs.so");
        fs::copy_file(FLASHPRESS_VANTRY_STANDIN, m_module.Path() / "Vantry.so");
        m_module.Write("ChipProperty.cfg", "[K210L]\nICE_ID=2101\nSkipDownloadSeriesCheck=1\n");
        m_module.Write("Diag/mUsbIce.ini", "[K210]\r\nUsbFwPath=IceFw.bin\r\n");
        std::string firmware(0x400, '\x11');
        firmware.replace(firmware.size() - 12, 4, std::string("\x01\x02\x03\x04", 4));
        m_module.Write("IceFw.bin", firmware);
        m_simulation.Write("boxes.ini",
                           "[ICE]\nKind=icebox\nFaces=disk\nVendor=veltRane\nProduct=DIR-AZO V1.1 /B5\n"
                           "Firmware=01.02.03.04\nChipId=0x2101\nPdid=0x00A00040\nApromSize=256K\n"
                           "Flash3Id=EF 40 16 00\nFlash3Size=1M\n");
        setenv("FLASHPRESS_SIM", m_simulation.Path().c_str(), 1);
        void* library = dlopen((m_module.Path() / "Halcyd.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        Check(library != nullptr, "Halcyd.so loads");
        auto load =
            library != nullptr ? reinterpret_cast<LoadWIceFunc>(dlsym(library, kLoadWIceName)) : nullptr;
        Check(load != nullptr, "LoadWIce is exported");
        I_WIce* raw = nullptr;
        if (load == nullptr || load(&raw, "K210L") != S_OK || raw == nullptr) {
            Check(false, "LoadWIce makes a driver");
            return;
        }
        m_ice.reset(raw);
        m_ice->SetMainWnd(&m_window);
        Check(m_ice->OpenIce("USB", nullptr, nullptr, nullptr) == S_OK, "the simulated box opens");

        // While IceConfig's dialog is up: breakpoint 0 on, at 01:8234, OK.
        bool edited = false;
        CallAfter([&edited] {
            wxDialog* dialog = FindDialog("ICE Configuration");
            Check(dialog != nullptr, "IceConfig shows \"ICE Configuration\"");
            if (dialog == nullptr) {
                return;
            }
            auto* enable = Find<wxCheckBox>(dialog, 1019);
            auto* bank = Find<wxTextCtrl>(dialog, 1020);
            auto* offset = Find<wxTextCtrl>(dialog, 1021);
            auto* ok = Find<wxButton>(dialog, wxID_OK);
            Check(enable && bank && offset && ok, "breakpoint 0's controls and OK are there");
            if (!(enable && bank && offset && ok)) {
                dialog->EndModal(wxID_CANCEL);
                return;
            }
            enable->SetValue(true);
            wxCommandEvent checked(wxEVT_CHECKBOX, enable->GetId());
            checked.SetEventObject(enable);
            checked.SetInt(1);
            enable->ProcessWindowEvent(checked);
            bank->SetValue("01");
            // The hex edit keeps hex digits only, in capitals.
            offset->SetValue("8g3a");
            Check(offset->GetValue() == "83A",
                  "the offset edit shows 83A, not " + offset->GetValue().ToStdString());
            offset->SetValue("8234");
            wxCommandEvent pressed(wxEVT_BUTTON, wxID_OK);
            pressed.SetEventObject(ok);
            ok->ProcessWindowEvent(pressed);
            edited = true;
        });
        Check(m_ice->IceConfig(&m_window) == S_OK, "IceConfig returns 0 after OK");
        Check(edited, "the dialog was edited");
        // Bank 1, offset 0x8234: linear 0x8234 in comparator 0, which is enabled.
        Check(BoxValue(m_simulation.Path(), "Comparator0") == 0x8234,
              "comparator 0 holds 0x8234, not " +
                  std::to_string(BoxValue(m_simulation.Path(), "Comparator0")));
        Check((BoxValue(m_simulation.Path(), "Comparators") & 1) == 1, "comparator 0 is enabled");

        // A download shows its progress window, which closes by itself at the end.
        const std::string object = m_files.Write("main.obj", ObjectBytes(0x30000));
        std::string list = object;
        list.append(2, '\0');
        bool shown = false;
        CallAfter([&shown] { shown = FindDialog("Internal Object Downloading...") != nullptr; });
        Check(m_ice->PureDownloadFile(&m_window, list.c_str(), 1) == S_OK, "the download succeeds");
        Check(shown, "the download showed its progress window");
        Check(Reports(1) == 1, "the download reported its success");
        Check(FindDialog("Internal Object Downloading...") == nullptr, "the progress window is gone");

        // Cancel: the box is held (its state lock taken) before the worker starts, so the worker
        // sits in its first piece when Cancel is pressed; the lock goes a moment later.
        const std::string second = m_files.Write("second.obj", ObjectBytes(0x30001));
        list = second;
        list.append(2, '\0');
        std::unique_ptr<testsupport::HelperProcess> holder;
        std::thread releaser;
        CallAfter([&] {
            wxDialog* progress = FindDialog("Internal Object Downloading...");
            Check(progress != nullptr, "the second download shows its progress window");
            holder = std::make_unique<testsupport::HelperProcess>(std::vector<std::string>{"lock", "ICE"});
            Check(holder->ReadLine() == "locked", "the box's state lock is taken");
            releaser = std::thread([&holder] {
                usleep(300000);
                holder->CloseInput();
            });
            CallAfter([progress] {
                if (progress != nullptr) {
                    wxCommandEvent pressed(wxEVT_BUTTON, wxID_CANCEL);
                    pressed.SetEventObject(progress);
                    progress->ProcessWindowEvent(pressed);
                }
            });
        });
        const size_t reports = Reports(1);
        Check(m_ice->PureDownloadFile(&m_window, list.c_str(), 1) == E_FAIL, "a cancelled download fails");
        if (releaser.joinable()) {
            releaser.join();
        }
        Check(holder && holder->Wait() == 0, "the box's state lock is let go");
        Check(Reports(1) == reports, "a cancelled download reports no success");
        Check(m_ice->CloseIce() == S_OK, "the box closes");

        // The dialogs' module, and the toolkit under it, stay when the driver goes: the toolkit
        // cannot be unloaded cleanly (GLib keeps what it made for the life of the process).
        m_ice.reset();
        Check(dlclose(library) == 0, "the driver unloads");
        const std::string dialogs = (m_module.Path() / "HalcydDialogs.so").string();
        void* kept = dlopen(dialogs.c_str(), RTLD_NOW | RTLD_NOLOAD);
        Check(kept != nullptr, "the dialogs' module stays loaded after the driver went");
        if (kept != nullptr) {
            dlclose(kept);
        }
        CheckWithoutTheDialogsModule();
    }

    // A driver whose dialogs' module is missing says so where a dialog is to open, naming the
    // file, and runs the dialog without its window.
    void CheckWithoutTheDialogsModule() {
        testsupport::TempDir bare;
        fs::copy(m_module.Path(), bare.Path(), fs::copy_options::recursive);
        fs::remove(bare.Path() / "HalcydDialogs.so");
        void* library = dlopen((bare.Path() / "Halcyd.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        auto load =
            library != nullptr ? reinterpret_cast<LoadWIceFunc>(dlsym(library, kLoadWIceName)) : nullptr;
        I_WIce* raw = nullptr;
        if (load == nullptr || load(&raw, "K210L") != S_OK || raw == nullptr) {
            Check(false, "a second copy of the driver loads");
            return;
        }
        const fs::path said = m_files.Path() / "stderr.txt";
        std::fflush(stderr);
        const int saved = ::dup(2);
        const int file = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(file, 2);
        const HRESULT result = raw->IceConfig(&m_window);
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        ::close(file);
        raw->Release();
        dlclose(library);
        Check(result == S_OK, "IceConfig without its window ends as cancelled");
        std::ifstream lines(said);
        const std::string text((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
        const std::string missing = (bare.Path() / "HalcydDialogs.so").string();
        Check(text.find("Warning: " + missing + ": cannot open shared object file") != std::string::npos &&
                  text.find("\"ICE Configuration\" runs without its window") != std::string::npos,
              "the missing module is named: " + text);
    }

    struct Releaser {
        void operator()(I_WIce* ice) const { ice->Release(); }
    };
    // Report records of the type the window got so far.
    size_t Reports(int type) const {
        size_t count = 0;
        for (const platform::Message& message : m_window.MessagesWithId(WM_MSGREPORT)) {
            sMsgReport report{};
            if (message.payload.size() == sizeof report) {
                std::memcpy(&report, message.payload.data(), sizeof report);
                count += report.type == type ? 1 : 0;
            }
        }
        return count;
    }

    testsupport::TempDir m_run;
    testsupport::TempDir m_module;
    testsupport::TempDir m_simulation;
    testsupport::TempDir m_files;
    platform::MessageRecorder m_window;
    std::unique_ptr<I_WIce, Releaser> m_ice;
    wxFrame* m_frame = nullptr;
};

// The X server of a test run turns connections away while many arrive at once, and GTK does not
// survive a display that failed to open; so the display is opened first, retried for a while.
bool OpenDisplay() {
    using InitCheck = int (*)(int*, char***);
    using DisableSetlocale = void (*)();
    const auto init = reinterpret_cast<InitCheck>(dlsym(RTLD_DEFAULT, "gtk_init_check"));
    const auto disableSetlocale =
        reinterpret_cast<DisableSetlocale>(dlsym(RTLD_DEFAULT, "gtk_disable_setlocale"));
    if (init == nullptr) {
        return true;
    }
    if (disableSetlocale != nullptr) {
        disableSetlocale(); // as wx does: the C locale stays
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (init(nullptr, nullptr) != 0) {
            return true;
        }
        usleep(50000);
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    setenv("NO_AT_BRIDGE", "1", 0);
    setenv("GSETTINGS_BACKEND", "memory", 0);
    if (!OpenDisplay()) {
        std::fprintf(stderr, "FAILED: no display to open\n");
        return 1;
    }
    wxApp::SetInstance(new HostApp());
    const int status = wxEntry(argc, argv);
    if (status != 0) {
        std::fprintf(stderr, "FAILED: the application ended with %d\n", status);
        return status;
    }
    std::printf(g_failures == 0 ? "passed\n" : "%d checks failed\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
