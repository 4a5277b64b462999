// What the bulk-transfer box reports to its page, on the thread that drives the box.
#pragma once

class CKVD5MessageCB {
public:
    // type kInformation or kError.
    virtual void OnMessage(const char* text, int type) = 0;
    virtual void OnProgress(int percent) = 0;
    // 1 when a transfer starts, 0 when it ends.
    virtual void OnState(int state) = 0;

    static constexpr int kInformation = 0;
    static constexpr int kError = 1;

protected:
    // The page owns its callback; nobody deletes one through this interface.
    CKVD5MessageCB() = default;
    ~CKVD5MessageCB() = default;
    CKVD5MessageCB(const CKVD5MessageCB&) = default;
    CKVD5MessageCB& operator=(const CKVD5MessageCB&) = default;
};
