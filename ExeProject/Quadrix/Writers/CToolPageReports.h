// What the two console-tool pages do with the reports of their tool runners: the status text,
// the progress with its percent text, the phase flag that makes the status line carry the
// percentage, and the console lines in a console run. Each page answers its runner's callbacks
// through one of these; the reports come on the thread that runs the tool, and reach the window
// only as page messages (copies) through the frame.
#pragma once

#include "Links/I_ConsolePellockMsgHandler.h"
#include "Platform/WinTypes.h"
#include "Writers/CWriterPageFrame.h"

#include <string_view>

class CToolPageReports : public I_ConsolePellockMsgHandler {
public:
    explicit CToolPageReports(CWriterPageFrame& frame) : m_frame(frame) {}

    // The runners' callbacks, each answered 1.
    int OnMessage(const char* text) override {
        Message(text != nullptr ? text : "");
        return 1;
    }
    int OnStatus(int value) override {
        Status(value);
        return 1;
    }
    int OnProgress(int percent) override {
        Progress(percent);
        return 1;
    }
    int OnResult(int value) override {
        Result(value);
        return 1;
    }

    // A line of the tool: the status text, information. Printed in a console run; otherwise
    // posted when it changed.
    void Message(std::string_view text);
    // The tool's colour report: posted when it differs from the last one (never in a console run).
    void Status(int value);
    // Posted (or printed) when it differs from the last percentage.
    void Progress(int percent);
    // 1 when a phase of the tool starts, 0 when it ends: while a phase runs the status line shows
    // the percentage. Posted when it changed.
    void Result(int value);

    // The status of the page's own texts, information (1) or error (0).
    void Report(std::string_view text, BOOL information);
    // Ends a phase flag left set (code 2 posted).
    void ClearBusy();
    // A run starts: whether the tool wrote the status during it is asked at its end.
    void BeginRun() { m_bWritten = false; }
    bool StatusWrittenInRun() const { return m_bWritten; }

    // The status colour, posted (not in a console run) when it changed.
    void SetStatusColor(DWORD color);

private:
    CWriterPageFrame& m_frame;
    int m_nLastStatus = -1;
    int m_nLastResult = 0;
    bool m_bWritten = false;
};
