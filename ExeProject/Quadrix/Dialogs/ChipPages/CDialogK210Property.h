// Chip property page of the K210 family chips other than the K210H and K210HV: eight options of
// the 16-bit configuration word; the project file keeps the options, not the word. The main
// dialog switches its SPIVDD item between the "VDD_SPI Power Source" and the "LVR Level" form
// and shows or hides it by the current chip; in both forms the item sets word bit 3.
#pragma once

#include "Dialogs/ChipPages/CChipOptionPageT.h"
#include "Dialogs/ChipPages/sK210Config.h"

#include <cstdint>

class CDialogK210Property : public CChipOptionPageT<sK210Config> {
public:
    enum : uint8_t { kVddSpiPowerSourceForm = 0, kLvrLevelForm = 1 };

    CDialogK210Property();

    static const Description& Table();

    void InitializeDialog() override;

    // Gives the SPIVDD item the name, options and description of `form` and shows the option of
    // its current value. Takes effect once the grid is built.
    void SetSpiVddForm(uint8_t form);
    uint8_t SpiVddForm() const { return m_spiVddForm; }
    void ShowSpiVddItem(bool show);

    static constexpr int kSpiVddItem = 3;

private:
    uint8_t m_spiVddForm = kVddSpiPowerSourceForm;
};
