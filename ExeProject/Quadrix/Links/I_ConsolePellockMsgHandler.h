// What the console-tool runners report to the page that owns them, on the thread that runs the
// tool. The pages answer 1 to each call.
#pragma once

class I_ConsolePellockMsgHandler {
public:
    // A status or log text for the page.
    virtual int OnMessage(const char* text) = 0;
    // The result colour: kColourSuccess or kColourFailure.
    virtual int OnStatus(int colour) = 0;
    // Progress of the current phase, 0 to 100.
    virtual int OnProgress(int percent) = 0;
    // 1 when a phase starts, 0 when it ends.
    virtual int OnResult(int state) = 0;

    static constexpr int kColourSuccess = 0x40FF00; // green
    static constexpr int kColourFailure = 0x0000FF; // red

protected:
    // The page owns its handler; nobody deletes one through this interface.
    I_ConsolePellockMsgHandler() = default;
    ~I_ConsolePellockMsgHandler() = default;
    I_ConsolePellockMsgHandler(const I_ConsolePellockMsgHandler&) = default;
    I_ConsolePellockMsgHandler& operator=(const I_ConsolePellockMsgHandler&) = default;
};
