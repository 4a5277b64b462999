// The note shown while the box takes new firmware, without a window: it keeps the texts a window
// would show (the title line, the warning line and the percentage) and passes each step on to the
// console note, so a run without a view still sees the progress.
#pragma once

#include "Session/I_IceNote.h"

#include <mutex>
#include <string>

class CMsgDlg final : public I_IceNote {
public:
    static constexpr const char* kIceWarning = "Please DO NOT disconnect the ICE Board.";
    static constexpr const char* kIcpWarning = "Please DO NOT disconnect the ICP Writer.";

    void Open(std::string_view text) override;
    void Percent(int percent) override;
    void Close() override;

    // Set for the in-circuit programming writer: its own warning line.
    void SetIcpFlag(bool icp) { m_icp = icp; }

    // What a window of the note shows, copied under the note's lock: the window lives in the
    // dialogs' own module and reads the texts, never the note.
    struct Shown {
        bool open = false;
        std::string title;
        std::string warning;
        std::string percent;
    };
    Shown Snapshot() const;

    bool IsOpen() const;
    std::string Title() const;
    std::string Warning() const;
    std::string PercentText() const;
    int Opened() const;

private:
    mutable std::mutex m_lock;
    bool m_icp = false;
    bool m_open = false;
    int m_opened = 0;
    std::string m_title;
    std::string m_warning;
    std::string m_percent;
};
