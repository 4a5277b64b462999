// The history page of the emulator configuration dialog, without its window: how the trace
// history shows its lines and whether a full trace buffer breaks the run. The dialog keeps the
// page beside its tabs, not in the tab control.
#pragma once

#include <array>

class C_TabHistory {
public:
    static constexpr int kTemplate = 207;
    static constexpr const char* kGroup = "History Display Mode";
    // Radios 1039 and 1040, display mode 0 and 1 (the first text is the dialog's own spelling).
    static constexpr std::array<const char*, 2> kModes = {"Each line diaplys an instruction.",
                                                          "Each line displays a clock cycle."};
    static constexpr const char* kFullBreak = "History Full Break"; // check 1041

    // 0 for a mode other than 0 and 1, which leaves the page as it was.
    int SetDisplayMode(int mode);
    int DisplayMode() const { return m_mode; }
    void SetFullBreak(bool fullBreak) { m_fullBreak = fullBreak; }
    bool FullBreak() const { return m_fullBreak; }

private:
    int m_mode = 0;
    bool m_fullBreak = false;
};
