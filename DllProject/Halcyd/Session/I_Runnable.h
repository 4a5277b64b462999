// What a runner thread runs: prepared before the thread starts, run on it, asked to stop.
#pragma once

class I_Runnable {
public:
    virtual void Prepare() = 0;
    virtual int Run() = 0;
    virtual void RequestStop() = 0;
    virtual ~I_Runnable() = default;
};
