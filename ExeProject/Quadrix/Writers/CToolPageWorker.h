// The life of the worker of a console-tool page: it runs in writer mode 1 only, takes the runs
// Start hands it, and stopping it kills the tool a run has started (the page's tool runners ask
// the stop check between their reads). The page calls Finish from its destructor, before its
// runners go.
#pragma once

#include "Platform/StopSource.h"
#include "Writers/CWriterPageFrame.h"
#include "Writers/sToolRunOptions.h"

#include <atomic>
#include <functional>
#include <string>

class CToolPageWorker {
public:
    // `pageName` names the page in the log ("CDialogWriterForPellock").
    CToolPageWorker(CWriterPageFrame& frame, std::string pageName)
        : m_frame(frame), m_pageName(std::move(pageName)) {}

    // The stop check the page hands its tool runners: the worker being stopped (the window
    // closing), or the process's stop request (a signal, the outside stop flag).
    std::function<bool()> StopCheck() const {
        return [this] { return m_bStopping.load() || platform::StopSource::Process().Requested(); };
    }

    // InitializeDialog: the worker starts in writer mode 1.
    void Start();
    // StopAll: the worker stops, a tool it runs is killed; a later Start runs it again.
    void Stop();
    // The page's destructor: the worker stops for good.
    void Finish();

    // Start with the device the run needs found: the options go to the settings, the window's
    // status line is shown again, and the run goes to the worker with them. False when another
    // run is pending or running.
    bool RequestRun(int command, const sToolRunOptions& options);
    // Start without that device.
    void RefuseStart();

private:
    CWriterPageFrame& m_frame;
    const std::string m_pageName;
    std::atomic<bool> m_bStopping{false};
};
