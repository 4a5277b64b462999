// The hardware description of one chip, read from its section of the hardware file (FORMAT.md):
// the pin groups of its parts, the parts' flags, its feature list and the IR parts it can use.
#pragma once

#include "Common/ChipInfo/I_ChipHwDescription.h"

#include <list>
#include <map>
#include <string>
#include <vector>

class C_CUIniFile;

class CVantryChipHw final : public I_ChipHwDescription {
public:
    CVantryChipHw(C_CUIniFile& ini, const char* chip);

    int GetPinRanges(int group, const sChipPinRange** ranges) override;
    int GetPartFlag(int part) override;
    int HasFeature(const char* name) override;
    int QueryIrCapability(int index) override;

    // The first range text of the section that could not be read ("" when all could).
    const std::string& GetBadRange() const { return m_badRange; }

private:
    void AddGroup(int group, const std::string& text);
    const char* Keep(std::string text);

    std::map<int, std::vector<sChipPinRange>> m_groups;
    std::map<int, int> m_flags;
    std::vector<std::string> m_features;
    std::vector<int> m_irCapabilities;
    // The texts the ranges point into; a list, so they never move.
    std::list<std::string> m_texts;
    std::string m_badRange;
};
