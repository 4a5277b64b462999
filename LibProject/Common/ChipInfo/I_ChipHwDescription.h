// The hardware description of one chip, as the outside library Vantry hands it out
// (GetServiceInstance code 13, see VantryApi.h): which pins its peripheral parts may use, the
// flags of those parts and its feature list. The object stays the library's.
#pragma once

// A run of pins of one port.
struct sChipPinRange {
    const char* portName;
    int port;     // 0-7
    int firstBit; // 0-7
    int lastBit;  // 0-7, not below firstBit
    int kind;
    const char* description;
};

class I_ChipHwDescription {
public:
    // Pin groups of the parts, beside the numbered ones (5 the I2C pins, 31 UART transmit,
    // 32 UART receive, 33 one-wire serial-LED pins, 34 two-wire serial-LED pins, 37 the SPI
    // flash's VSS control pin).
    static constexpr int kGroupSim = 1001;
    static constexpr int kGroupSpi = 1002;
    static constexpr int kGroupGpio = 1003;
    // Flags of the parts.
    static constexpr int kSimAvailable = 1;
    static constexpr int kAdcPresent = 2;
    static constexpr int kAdcEnabled = 3;
    static constexpr int kIrPart1 = 4;
    static constexpr int kIrPart2 = 5;
    static constexpr int kIrPart3 = 6;

    // The ranges of the group in order, *ranges valid as long as the object; the count (0 for a
    // group the chip lacks).
    virtual int GetPinRanges(int group, const sChipPinRange** ranges) = 0;
    // The flag of the part, 0 when the chip lacks the part.
    virtual int GetPartFlag(int part) = 0;
    // 1 when the chip's feature list names the feature.
    virtual int HasFeature(const char* name) = 0;
    // 1 when the chip can use its IR part `index` (0-2) as such; 0 otherwise.
    virtual int QueryIrCapability(int index) = 0;

protected:
    ~I_ChipHwDescription() = default;
};
