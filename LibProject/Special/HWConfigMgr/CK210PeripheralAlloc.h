// Which port pins the peripheral roles of a K210 chip may use and do use: loads the chip's pin
// groups, keeps the selection made for each role, finds conflicts and free pins and validates the
// chip's serial-LED settings. Pins are numbered port x 8 + bit; a pin set is a 64-bit mask.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class C_ItemProperty;
class I_ChipHwDescription;
class IHostHwConfig;

class CK210PeripheralAlloc {
public:
    // Role bits.
    static constexpr int kRoleSim = 0x01;
    static constexpr int kRoleSpi = 0x02;
    static constexpr int kRoleI2cSda = 0x04;
    static constexpr int kRoleI2cScl = 0x08;
    static constexpr int kRoleUart = 0x10;
    static constexpr int kRoleAled = 0x20;
    static constexpr int kRoleIoExpanderCs = 0x40;
    static constexpr int kRoleVssControl = 0x80;
    static constexpr int kAllRoles = 0xFF;

    struct sSerialLed {
        std::string pins;
        std::string outputIntf;
        std::string implementationType;
        int dataEncodingScheme = 0;
        int maxSledCount = 65025;
        std::string description;
    };
    struct sSerialLedDevice {
        std::string name;
        std::string description;
        int colorType = 255;
        std::string definedConstant;
    };

    CK210PeripheralAlloc();

    // 1 when the chip-information service knows the chip (its description from the library, its
    // settings from the chip's item), else 0.
    int Load(const char* chipName);
    // As Load, with the description and item given (the item may be null).
    int Load(const char* chipName, I_ChipHwDescription* hardware, C_ItemProperty* item);
    void Reset();

    uint64_t GetUsedPins(int roles) const;
    // 1 when no two active roles share a pin; else 0 with GetConflictText saying which.
    int FindConflicts();
    const std::string& GetConflictText() const { return m_conflict; }
    // 1 with *pin the lowest free pin as a one-bit mask, or 0.
    int FindFreePin(uint64_t excluded, uint64_t* pin) const;
    const std::vector<std::string>& GetUartPairTexts();

    int GetVssControlPinPresent() const { return m_vssPresent; }
    uint64_t GetVssControlPin() const { return m_vssMask; }
    // The text of the lowest pin of the mask, "<Removed>" for none.
    std::string PinText(uint64_t mask) const;
    // "BP<port>.<bit>" or "GP<A-D>.<bit>": 1 with port and bit (0-7).
    static int ParsePinName(const char* text, int* port, int* bit);

    // Selections (1, or 0 for a value out of range).
    int SetSpiSetIndex(int index);
    int GetSpiSetIndex() const { return m_spiIndex; }
    const std::vector<std::string>& GetUsableSpiTexts() const { return m_usableSpiTexts; }
    void SetSimEnabled(int flag);
    int GetSimEnabled() const { return m_simEnabled; }
    int SetI2cSda(int port, int bit);
    int SetI2cScl(int port, int bit);
    int SetIoExpanderCs(int port, int bit);
    int SetUartRole(const char* name);
    int SetUartRoleIndex(int index);
    int GetUartRoleIndex() const { return m_uartRole; }
    static const char* GetUartRoleName(int index);
    static const char* const* GetUartRoleTexts(int* count);
    int SetUartPair(int index);
    int SetBaudRate(int baud);
    int GetBaudRate() const { return m_baudRate; }
    static const int* GetBaudRates(int* count);
    int SetParityIndex(int index);
    int GetParityCode() const;
    int SetValue15(int value);
    int GetValue15() const { return m_value15; }
    // c, c/2, c/4, c/8, and the entry nearest to `requested` selected (the first of equals).
    std::vector<int> GetClockList(int clock, int requested);
    int GetClockSelection() const { return m_clockSelection; }
    // clock / ((d + 1) x 4) for each divider d of the chip's range (none without a range), and
    // the divider nearest to `target` selected (2 when the list is empty).
    std::vector<int> GetI2cClockList(int clock, int target);
    int GetI2cDivider() const { return m_i2cDivider; }
    const std::string& GetSpiFlashSize();
    int SetSpiFlashSize(const char* name);

    void LoadHostConfig(IHostHwConfig& host);
    void SaveHostConfig(IHostHwConfig& host);

    // Plain flags and values.
    void SetSpiEnabled(int enabled) { m_spiEnabled = enabled; }
    int GetSpiEnabled() const { return m_spiEnabled; }
    void SetI2cEnabled(int enabled) { m_i2cEnabled = enabled; }
    int GetI2cEnabled() const { return m_i2cEnabled; }
    void SetAledEnabled(int enabled) { m_aledEnabled = enabled; }
    int GetAledPresent() const { return m_aledPresent; }
    void SetIoExpanderCsEnabled(int enabled) { m_csEnabled = enabled; }
    void SetVssControlEnabled(int enabled) { m_vssEnabled = enabled; }
    int GetSimAvailable() const { return m_simAvailable; }
    int GetAdcAvailable() const { return m_adc; }
    int GetPhraseDetection() const { return m_phrase; }
    int GetIrFlag(int index) const { return index >= 0 && index < 3 ? m_ir[index] : 0; }
    // 1, or 0 for an index outside 0-2.
    int SetIrFlag(int index, int flag);
    void SetAdcAvailable(int flag) { m_adc = flag; }
    void SetPhraseDetection(int flag) { m_phrase = flag; }
    int IsK210S() const { return m_k210s; }
    void SetK210S(int flag) { m_k210s = flag; }
    void SetMaxOutputFreq(int frequency) { m_maxOutputFreq = frequency; }
    // The host's further integer settings, kept for it: 1, or 0 (and *value 0) for an index
    // outside 0 to kIntSettings - 1.
    static constexpr int kIntSettings = 5;
    int SetIntSetting(int index, int value);
    int GetIntSetting(int index, int* value) const;
    uint64_t GetChipPins() const { return m_chipPins; }
    uint64_t GetSimPins() const { return m_simMask; }
    const std::vector<std::string>& GetSimPinNames() const { return m_simNames; }
    const std::vector<std::string>& GetSpiPinNames() const { return m_spiNames; }
    int GetI2cDividerRange(int* minimum, int* maximum) const;
    void GetI2cPins(int* sdaPort, int* sdaBit, int* sclPort, int* sclBit) const;
    int GetMaxOutputFreq() const { return m_maxOutputFreq; }
    const std::vector<sSerialLed>& GetOneWireLeds() const { return m_oneWire; }
    const std::vector<sSerialLed>& GetTwoWireLeds() const { return m_twoWire; }
    const std::vector<sSerialLedDevice>& GetOneWireDevices() const { return m_oneWireDevices; }
    const std::vector<sSerialLedDevice>& GetTwoWireDevices() const { return m_twoWireDevices; }

private:
    struct UartPair {
        int txPort, txBit, rxPort, rxBit;
    };

    std::string PortName(int port) const;
    uint64_t RolePins(int role) const;
    void UpdateUsableSpi();
    void LoadSerialLeds(C_ItemProperty& item, const std::vector<int>& oneWirePins,
                        const std::vector<int>& twoWirePins);
    void LoadI2c(I_ChipHwDescription& hardware, C_ItemProperty* item);
    const char* SpiFlashSizeKey(int field) const;

    std::string m_chipName;
    C_ItemProperty* m_item = nullptr;
    std::vector<std::string> m_portNames;
    uint64_t m_simMask = 0;
    int m_simAvailable = 0;
    int m_simEnabled = 0;
    int m_simAlternative = 0;
    int m_adc = 0;
    int m_phrase = 0;
    int m_ir[3] = {0, 0, 0};
    int m_k210s = 0;
    std::vector<uint64_t> m_spiSets;
    std::vector<std::string> m_spiTexts;
    std::vector<int> m_usableSpi;
    std::vector<std::string> m_usableSpiTexts;
    int m_spiIndex = 0;
    int m_spiEnabled = 0;
    uint64_t m_chipPins = 0;
    int m_vssPresent = 0;
    int m_vssEnabled = 0;
    uint64_t m_vssMask = 0;
    int m_aledPresent = 0;
    int m_aledEnabled = 0;
    std::vector<uint64_t> m_aledMasks;
    int m_i2cEnabled = 0;
    int m_sdaPort = 0, m_sdaBit = 0, m_sclPort = 0, m_sclBit = 0;
    int m_dividerRange = 0;
    bool m_hasDividerPair = false;
    int m_dividerMin = 0, m_dividerMax = 0;
    int m_i2cDivider = 2;
    uint64_t m_csMask = 0;
    int m_csChosen = 0;
    int m_csEnabled = 0;
    std::string m_spiFlashSize;
    bool m_spiFlashSizeSet = false;
    std::vector<UartPair> m_uartPairs;
    int m_uartSelection = 0;
    int m_uartPair = 0;
    int m_uartRole = 0;
    int m_baudRate = 0;
    int m_parityIndex = 0;
    int m_value15 = 0;
    int m_clockSelection = 0;
    std::string m_conflict;
    std::vector<std::string> m_simNames;
    std::vector<std::string> m_spiNames;
    std::vector<std::string> m_uartTexts;
    bool m_uartTextsBuilt = false;
    int m_maxOutputFreq = 100;
    int m_intSettings[kIntSettings] = {};
    std::vector<sSerialLed> m_oneWire;
    std::vector<sSerialLed> m_twoWire;
    std::vector<sSerialLedDevice> m_oneWireDevices;
    std::vector<sSerialLedDevice> m_twoWireDevices;
};
