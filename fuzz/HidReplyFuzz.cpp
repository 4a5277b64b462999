// Replies of the boxes reached over HID, as their command classes decode them: the in-circuit
// programming box's frames and the bulk-transfer box's command reports. The first byte picks the
// report lengths the device declares (those of a real box, and lengths that do not fit the
// protocol); the rest is the box's side of the conversation, one record per transfer (an outcome
// byte, a length byte, that many report bytes). Whatever the box declares or answers, every
// report stays within the caller's buffers (ASan) and each command ends with a result.
#include "BoxFuzz.h"
#include "FuzzCheck.h"
#include "IcpQueries.h"
#include "Links/CHidIO.h"
#include "Links/CK210OnlineICPCmd.h"
#include "Links/CKVD5MessageCB.h"
#include "Links/CKVD5WriterCmd.h"
#include "Platform/Hid/HidDevice.h"
#include "Settings/sGlobalSetting.h"

#include "GangFakeScsi.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

using fuzzsupport::Check;

// The box's side, taken in order; once it runs out, reads time out and writes go through.
class Conversation {
public:
    Conversation(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    platform::HidResult In(std::span<uint8_t> report) {
        const uint8_t outcome = m_at < m_size ? Next() : 2;
        const size_t length = Next();
        size_t filled = 0;
        for (; filled < length && m_at < m_size; ++filled) {
            const uint8_t byte = Next();
            if (filled < report.size()) {
                report[filled] = byte;
            }
        }
        switch (outcome % 4) {
        case 1: // a short report
            return Moved(std::min(filled, report.size()));
        case 2:
            return Failed(true);
        case 3:
            return Failed(false);
        default:
            return Moved(report.size());
        }
    }
    platform::HidResult Out(std::span<const uint8_t> report) {
        switch (Next() % 4) {
        case 1:
            return Moved(report.size() / 2);
        case 2:
            return Failed(false);
        default:
            return Moved(report.size());
        }
    }

private:
    static platform::HidResult Moved(size_t bytes) {
        platform::HidResult result;
        result.ok = true;
        result.bytes = bytes;
        return result;
    }
    static platform::HidResult Failed(bool timedOut) {
        platform::HidResult result;
        result.timedOut = timedOut;
        result.systemError = timedOut ? 0 : 5;
        result.errorText = timedOut ? "Connection timed out" : "Input/output error";
        return result;
    }
    uint8_t Next() { return m_at < m_size ? m_data[m_at++] : 0; }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

class ConversationDevice final : public platform::IHidDevice {
public:
    ConversationDevice(platform::HidDeviceInfo info, std::shared_ptr<Conversation> box)
        : m_info(std::move(info)), m_box(std::move(box)) {}
    platform::HidResult SetFeature(std::span<const uint8_t> report) override { return m_box->Out(report); }
    platform::HidResult GetFeature(std::span<uint8_t> report) override { return m_box->In(report); }
    platform::HidResult Write(std::span<const uint8_t> report) override { return m_box->Out(report); }
    platform::HidResult Read(std::span<uint8_t> report, int) override { return m_box->In(report); }
    platform::HidResult GetInputReport(std::span<uint8_t> report) override { return m_box->In(report); }
    const platform::HidDeviceInfo& Info() const override { return m_info; }

private:
    platform::HidDeviceInfo m_info;
    std::shared_ptr<Conversation> m_box;
};

// One device of the given product with the given report lengths.
class ConversationBus final : public platform::IHidBus {
public:
    ConversationBus(uint16_t product, uint16_t length, std::shared_ptr<Conversation> box) : m_box(std::move(box)) {
        m_info.path = "/dev/hidraw-fuzz";
        m_info.vendorId = CHidIO::kVendorId;
        m_info.productId = product;
        m_info.inputReportLength = length;
        m_info.outputReportLength = length;
        m_info.featureReportLength = length;
    }
    std::vector<platform::HidDeviceInfo> Enumerate() override { return {m_info}; }
    std::unique_ptr<platform::IHidDevice> Open(const platform::HidDeviceInfo& device, std::string*) override {
        return std::make_unique<ConversationDevice>(device, m_box);
    }

private:
    platform::HidDeviceInfo m_info;
    std::shared_ptr<Conversation> m_box;
};

class QuietCB final : public CKVD5MessageCB {
public:
    void OnMessage(const char* text, int) override { Check(text != nullptr); }
    void OnProgress(int) override {}
    void OnState(int) override {}
};

void IcpBox(uint16_t length, std::shared_ptr<Conversation> box) {
    ConversationBus bus(CK210ICPLink::kProductId, length, std::move(box));
    gangtest::FakeScsiBus noDisks;
    CK210OnlineICPCmd icp;
    icp.SetScsiBus(&noDisks);
    icp.SetHidBus(&bus);
    const int opened = icp.OpenDevice();
    if (opened != 1) {
        return;
    }
    fuzzsupport::AskIcpBox(icp);
    std::string text;
    std::vector<BYTE> buffer(300);
    icp.HIDReadData(buffer.data(), static_cast<DWORD>(buffer.size()), text);
    icp.CloseDevice();
}

void BulkBox(uint16_t length, std::shared_ptr<Conversation> box) {
    ConversationBus bus(CKVD5WriterCmd::kProductId, length, std::move(box));
    QuietCB cb;
    CKVD5WriterCmd kvd5;
    kvd5.SetMessageCB(&cb);
    kvd5.HidIO().SetHidBus(&bus);
    if (kvd5.HidIO().OpenDevice(CKVD5WriterCmd::kVendorId, CKVD5WriterCmd::kProductId) != 1) {
        return;
    }
    std::string text;
    sKVD5ChipStatus status;
    kvd5.GetChipStatus(&status, text);
    DWORD size = 0;
    kvd5.GetFlashID(&size, text);
    float level = 0;
    kvd5.ReadRegisterValue(&level, text);
    BYTE payload[8] = {0x11, 0x22};
    int payloadLength = 2;
    BYTE reply[CKVD5WriterCmd::kReportLength] = {};
    int replyLength = sizeof reply;
    kvd5.SendCommand(payload, &payloadLength, reply, &replyLength, text);
    Check(replyLength >= 0 && replyLength <= static_cast<int>(sizeof reply));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietBoxes();
    g_GlobalSetting.IsEnforceHIDConnection = 1;
    g_GlobalSetting.CommandParam.Console = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // Those of the real boxes first, then lengths no frame or report of theirs fits.
    static constexpr uint16_t kLengths[] = {65, 513, 64, 1, 0, 2049, 66, 4096};
    const uint16_t length = kLengths[data[0] % std::size(kLengths)];
    IcpBox(length, std::make_shared<Conversation>(data + 1, size - 1));
    BulkBox(length, std::make_shared<Conversation>(data + 1, size - 1));
    return 0;
}
