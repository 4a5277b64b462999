// Replies of the boxes reached over HID, as their command classes decode them: the in-circuit
// programming box's frames and the bulk-transfer box's command reports. The first byte picks the
// report lengths the device declares (those of a real box, and lengths that do not fit the
// protocol); the rest is the box's side of the conversation, one record per transfer (an outcome
// byte, a length byte, that many report bytes; a whole report repeats its bytes until it is
// full). Whatever the box declares or answers, every report stays within the caller's buffers
// (ASan), each command ends with a result, and a read that succeeds hands out bytes of whole
// reports the box sent, never of a short one or of none.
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

#include <algorithm>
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
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < length && m_at < m_size; ++i) {
            bytes.push_back(Next());
        }
        platform::HidResult result;
        switch (outcome % 4) {
        case 1: // a short report
            result = Moved(std::min(bytes.size(), report.size()));
            break;
        case 2:
            result = Failed(true);
            break;
        case 3:
            result = Failed(false);
            break;
        default: // a whole report: its bytes over and over
            result = Moved(report.size());
            break;
        }
        if (result.ok) {
            for (size_t i = 0; i < result.bytes; ++i) {
                report[i] = bytes.empty() ? 0 : bytes[i % bytes.size()];
            }
            m_reports.push_back(Report{report.size(), {report.begin(), report.begin() + result.bytes}});
        }
        return result;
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
    // The whole reports the box sent since `mark`, as the caller's buffer holds them.
    std::vector<std::span<const uint8_t>> WholeReportsSince(size_t mark) const {
        std::vector<std::span<const uint8_t>> whole;
        for (size_t i = mark; i < m_reports.size(); ++i) {
            if (m_reports[i].moved.size() == m_reports[i].length) {
                whole.emplace_back(m_reports[i].moved);
            }
        }
        return whole;
    }
    size_t Mark() const { return m_reports.size(); }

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

    struct Report {
        size_t length; // of the caller's report
        std::vector<uint8_t> moved;
    };

    uint8_t Next() { return m_at < m_size ? m_data[m_at++] : 0; }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
    std::vector<Report> m_reports;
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

// A read that succeeded put together from the data of whole reports the box sent, in their order,
// each report's first byte being its id: every byte of `read` is found so.
bool FromWholeReports(std::span<const BYTE> read, const Conversation& box, size_t mark) {
    size_t done = 0;
    for (const auto report : box.WholeReportsSince(mark)) {
        if (done == read.size()) {
            break;
        }
        if (report.size() < 2) {
            continue;
        }
        const size_t size = std::min(report.size() - 1, read.size() - done);
        if (std::equal(read.begin() + static_cast<std::ptrdiff_t>(done),
                       read.begin() + static_cast<std::ptrdiff_t>(done + size), report.begin() + 1)) {
            done += size;
        }
    }
    return done == read.size();
}

void IcpBox(uint16_t length, std::shared_ptr<Conversation> box) {
    const Conversation& conversation = *box;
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
    const size_t mark = conversation.Mark();
    if (icp.HIDReadData(buffer.data(), static_cast<DWORD>(buffer.size()), text) == 1) {
        Check(FromWholeReports(buffer, conversation, mark));
    }
    icp.CloseDevice();
}

void BulkBox(uint16_t length, std::shared_ptr<Conversation> box) {
    const Conversation& conversation = *box;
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
    const size_t mark = conversation.Mark();
    const int sent = kvd5.SendCommand(payload, &payloadLength, reply, &replyLength, text);
    Check(replyLength >= 0 && replyLength <= static_cast<int>(sizeof reply));
    if (sent == 1) {
        // The reply is the last report's, after its id and length bytes, no longer than it says.
        const auto whole = conversation.WholeReportsSince(mark);
        Check(!whole.empty() && whole.back().size() >= 2 + static_cast<size_t>(replyLength));
        const auto report = whole.back();
        Check(replyLength <= report[1] && std::equal(reply, reply + replyLength, report.begin() + 2));
    }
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
