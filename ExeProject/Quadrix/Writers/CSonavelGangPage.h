// What the two Sonavel gang pages share (the K2XX box's page, Sonavel1, and the M4 box's page,
// Sonavel2): the page frame, the SPI-flash ID and size with their project-file keys and the
// "Support Chip Series" line, the two box command blocks (one drives the page's box, the other is
// only recognised when the page's own is missing), the chip selection, Start and the console run.
// Each page adds its download and the commands of its worker.
#pragma once

#include "Dialogs/CMyDialog.h"
#include "Links/CQuadrixK2XXCmd.h"
#include "Links/CQuadrixM4Cmd.h"
#include "Writers/CWriterPageFrame.h"
#include "Writers/CWriterSPIFlashFields.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CZoIniFile;

class CSonavelGangPage : public CMyDialog {
public:
    CSonavelGangPage(const CSonavelGangPage&) = delete;
    CSonavelGangPage& operator=(const CSonavelGangPage&) = delete;

    // The SPI-flash edits into the project file ("WRITER_CONFIG") and back.
    void SaveConfig(CZoIniFile& ini) override;
    void LoadConfig(CZoIniFile& ini) override;

    // The chip item of exactly this name sets the SPI-flash ID and maximum size and the "Support
    // Chip Series" line; false when the chip list has no such item.
    bool SetCurrentChip(std::string_view chipName) { return m_spiFlash.SetCurrentChip(chipName); }
    // A console run: Erase, Download and Verify as the caller says (no control is read), the
    // download on the calling thread. 1 success, 0 failure.
    int RunOperation(bool erase, bool program, bool verify);
    // Command 1: the page's download under its lock. 1 or 0.
    virtual int DoDownloadProcess() = 0;

    // Start: checks the box first when the last check found none; else the options and the
    // SPI-flash edits are read and command 1 set.
    void OnStart();
    // "Support Chip Series (...)" from these series names.
    void SetSupportSeries(const std::vector<std::string>& seriesNames) { m_spiFlash.SetSupportSeries(seriesNames); }
    const std::string& SupportSeriesText() const { return m_spiFlash.SupportSeries; }

    CWriterPageFrame& Frame() { return m_frame; }
    CWriterSPIFlashFields& SPIFlash() { return m_spiFlash; }
    CQuadrixK2XXCmd& K2XXCmd() { return m_K2XXCmd; }
    CQuadrixM4Cmd& M4Cmd() { return m_M4Cmd; }

protected:
    // `pageName` names the page in the log; `supportSeries` are the series of its chips.
    CSonavelGangPage(std::string_view mutexName, const char* pageName, std::span<const int32_t> supportSeries);
    ~CSonavelGangPage() override = default;

    CWriterPageFrame m_frame;
    CWriterSPIFlashFields m_spiFlash;
    CQuadrixM4Cmd m_M4Cmd;
    CQuadrixK2XXCmd m_K2XXCmd;

private:
    const char* m_pageName;
};
