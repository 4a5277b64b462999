// One region step of the ICP page's program and verify: the device calls and texts of the step;
// the piece loop (CDialogWriterForK210Tessaron::RunRegionStep) does the rest the same way for
// every region.
#pragma once

#include "Links/CStoreTempFile.h"
#include "Platform/WinTypes.h"

#include <functional>
#include <span>
#include <string>

struct sIcpRegionStep {
    // Already filled with the action text.
    std::string StartText;
    std::string SuccessText;
    std::string WriteCapture;
    std::string ReadCapture;
    std::span<const BYTE> Data;
    DWORD Address = 0;
    // Each piece is written this many times.
    int WriteTimes = 1;
    // Non-zero: the data spans several flashes of this size each, every one from Address; a
    // piece never crosses from one into the next.
    DWORD Boundary = 0;
    // Before the first piece of flash `index` (from 1): false ends the step with `text`.
    std::function<bool(int index, CStoreTempFile& writeCapture, CStoreTempFile& readCapture,
                       std::string& text)>
        NextFlash;
    std::function<bool(const BYTE* data, DWORD length, DWORD address)> Write;
    std::function<bool(BYTE* buffer, DWORD length, DWORD address)> Read;
    // printf forms: address and size; address and size; the first differing address.
    std::string WriteFail;
    std::string ReadFail;
    std::string VerifyFail;
    // Captures of a step made of several regions, used instead of the step's own when set.
    CStoreTempFile* SharedWriteCapture = nullptr;
    CStoreTempFile* SharedReadCapture = nullptr;

    // The texts and captures of a step named `name`, its captures `capture`_write and _read.
    void Name(const std::string& name, const std::string& action, const std::string& capture) {
        StartText = name + " " + action + "...";
        SuccessText = name + " " + action + " successfully";
        WriteCapture = capture + "_write";
        ReadCapture = capture + "_read";
    }
};
