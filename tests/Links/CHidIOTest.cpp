// CHidIO over a scripted HID bus: which device it opens, the lengths it takes, the texts of every
// refusal and failure, and the pause after each successful transfer.
#include "Links/CHidIO.h"
#include "Platform/Sleep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::HidDeviceInfo;
using platform::HidResult;

// A successful answer of the device. As a write or feature answer, 0 bytes stands for the full
// report and is replaced by its size in FakeDevice::Out.
HidResult Moved(size_t bytes) {
    HidResult result;
    result.ok = true;
    result.bytes = bytes;
    return result;
}

// ok keeps its default, which counts as failure. timedOut decides which text CHidIO makes of it: a
// read gives "ReadFile Timeout. ..." with it and "GetOverlappedResult failed. ..." without.
HidResult Failed(std::string text, bool timedOut = false) {
    HidResult result;
    result.timedOut = timedOut;
    result.errorText = std::move(text);
    return result;
}

// One call that reached the device. For a read, kind carries the timeout, as in "read 1000". For
// calls that fetch data, bytes holds zeros and just its size matters: the length that was asked
// for.
struct Sent {
    std::string kind;
    std::vector<uint8_t> bytes;
};

// One device: records what it is sent, answers reads from a queue.
struct FakeState {
    std::vector<Sent> sent;
    std::deque<HidResult> readAnswers; // empty: a read times out
    HidResult writeAnswer = Moved(0);  // bytes 0: all of the report
    HidResult featureAnswer = Moved(0);
};

// The state is shared with the bus and the test, so a test can change the answers while the device
// is open and still read the record after CHidIO has let the device go.
class FakeDevice final : public platform::IHidDevice {
public:
    FakeDevice(HidDeviceInfo info, std::shared_ptr<FakeState> state)
        : m_info(std::move(info)), m_state(std::move(state)) {}
    HidResult SetFeature(std::span<const uint8_t> report) override {
        return Out("set-feature", report, m_state->featureAnswer);
    }
    HidResult Write(std::span<const uint8_t> report) override {
        return Out("write", report, m_state->writeAnswer);
    }
    HidResult GetFeature(std::span<uint8_t> report) override {
        m_state->sent.push_back({"get-feature", std::vector<uint8_t>(report.size())});
        // A pattern that differs from the tests' own buffers shows how many bytes CHidIO hands on
        // to its caller.
        std::fill(report.begin(), report.end(), uint8_t{0xEE});
        return Moved(report.size());
    }
    HidResult Read(std::span<uint8_t> report, int timeoutMs) override {
        m_state->sent.push_back({"read " + std::to_string(timeoutMs), std::vector<uint8_t>(report.size())});
        // An empty queue answers as a time-out at once, without any waiting. DrainInput depends on
        // such an answer to come to its end.
        if (m_state->readAnswers.empty()) {
            return Failed("Connection timed out", true);
        }
        // The queued result gives the byte count alone; the report buffer is not filled, so these
        // tests cannot check the content of a read.
        HidResult result = m_state->readAnswers.front();
        m_state->readAnswers.pop_front();
        return result;
    }
    HidResult GetInputReport(std::span<uint8_t> report) override {
        m_state->sent.push_back({"get-input", std::vector<uint8_t>(report.size())});
        return Moved(report.size());
    }
    const HidDeviceInfo& Info() const override { return m_info; }

private:
    // answer is a copy, so filling in the size leaves the stored answer at 0 for the next report:
    // 65 bytes now and 513 later both come back as complete. A failed answer passes unchanged.
    HidResult Out(const char* kind, std::span<const uint8_t> report, HidResult answer) {
        m_state->sent.push_back({kind, std::vector<uint8_t>(report.begin(), report.end())});
        if (answer.ok && answer.bytes == 0) {
            answer.bytes = report.size();
        }
        return answer;
    }
    HidDeviceInfo m_info;
    std::shared_ptr<FakeState> m_state;
};

// devices and states belong together by index: entry i of one describes the device whose record is
// entry i of the other. Add keeps them in step, so a test that puts in a device by hand must add
// both.
class FakeBus final : public platform::IHidBus {
public:
    std::vector<HidDeviceInfo> devices;
    std::vector<std::shared_ptr<FakeState>> states;
    std::vector<std::string> opened;

    std::shared_ptr<FakeState> Add(uint16_t vendor, uint16_t product, std::string path, uint16_t input = 65,
                                   uint16_t output = 65, uint16_t feature = 65) {
        HidDeviceInfo info;
        info.path = std::move(path);
        info.vendorId = vendor;
        info.productId = product;
        info.inputReportLength = input;
        info.outputReportLength = output;
        info.featureReportLength = feature;
        devices.push_back(info);
        states.push_back(std::make_shared<FakeState>());
        return states.back();
    }
    std::vector<HidDeviceInfo> Enumerate() override { return devices; }
    std::unique_ptr<platform::IHidDevice> Open(const HidDeviceInfo& device, std::string* error) override {
        // The path alone decides, so two devices with the same path would both lead to the first.
        // opened grows on success only, which lets a test prove that no open took place.
        for (size_t i = 0; i < devices.size(); ++i) {
            if (devices[i].path == device.path) {
                opened.push_back(device.path);
                return std::make_unique<FakeDevice>(devices[i], states[i]);
            }
        }
        *error = "gone";
        return nullptr;
    }
};

// Puts CHidIO on the fake bus and catches its pauses in a list, so the tests take no real time and
// can compare the pauses as numbers.
class HidIOTest : public ::testing::Test {
protected:
    HidIOTest() {
        m_previous = platform::SetProtocolPauseHook([this](DWORD ms) { sleeps.push_back(ms); });
        hid.SetHidBus(&bus);
    }
    // The hook holds a pointer to this fixture, so the earlier hook must be back before the
    // fixture is gone.
    ~HidIOTest() override { platform::SetProtocolPauseHook(m_previous); }

    // hid is given the address of bus. Members are destroyed in reverse order, so bus stands first
    // and outlives hid.
    FakeBus bus;
    CHidIO hid;
    std::vector<DWORD> sleeps;

private:
    platform::SleepHook m_previous;
};

TEST_F(HidIOTest, OpensTheFirstDeviceOfVendor0416AndTheAskedProduct) {
    bus.Add(0x0416, 0x8223, "other-product");
    bus.Add(0x1234, 0x5025, "other-vendor");
    // The two devices before it differ in one id each, and the one after it matches as well. Its
    // lengths of 513 show in the capabilities that this one was taken.
    bus.Add(0x0416, 0x5025, "first", 513, 513, 513);
    bus.Add(0x0416, 0x5025, "second");
    std::string path;
    // The vendor argument is not used: 0x0416 is fixed.
    EXPECT_EQ(hid.FindDevice(0x1234, 0x5025, path), 1);
    EXPECT_EQ(path, "first");
    ASSERT_EQ(hid.OpenDevice(0x0416, 0x5025), 1);
    EXPECT_EQ(bus.opened, std::vector<std::string>{"first"});
    EXPECT_EQ(hid.GetCapabilities().InputReportByteLength, 513);
    EXPECT_EQ(hid.GetCapabilities().FeatureReportByteLength, 513);
    // Opened again without a close in between: the new device replaces the old one, and its
    // lengths replace the 513.
    ASSERT_EQ(hid.OpenDevice(0x0416, 0x8223), 1);
    EXPECT_EQ(bus.opened.back(), "other-product");
    EXPECT_EQ(hid.GetCapabilities().InputReportByteLength, 65);
    // A failed open also lets go of the device that was open before, and sets the lengths to 0.
    // The error stays empty, because no device was found; a device that is found but refuses gives
    // its reason instead.
    EXPECT_EQ(hid.OpenDevice(0x0416, 0x1111), 0);
    EXPECT_FALSE(hid.IsOpen());
    EXPECT_EQ(hid.GetCapabilities().FeatureReportByteLength, 0);
    EXPECT_TRUE(hid.GetOpenError().empty());
}

TEST_F(HidIOTest, AFoundDeviceThatRefusesKeepsTheReason) {
    bus.Add(0x0416, 0x5025, "refusing");
    // The refusal stands in the listed device info. CHidIO must take the reason from there and not
    // call Open, as the empty opened list shows.
    bus.devices[0].openError = 13;
    bus.devices[0].errorText = "cannot open refusing read-write: Permission denied";
    EXPECT_EQ(hid.OpenDevice(0x0416, 0x5025), 0);
    EXPECT_EQ(hid.GetOpenError(), "cannot open refusing read-write: Permission denied");
    EXPECT_TRUE(bus.opened.empty());
}

TEST_F(HidIOTest, EveryOperationOnAClosedDeviceSaysSo) {
    BYTE buffer[600] = {};
    // Starts at 7 so that the 0 checked below proves that a refused read or write sets the count.
    // The calls without a count leave it at that 0.
    DWORD count = 7;
    std::string message;
    struct Case {
        std::function<int()> call;
        const char* text;
    };
    // The cases also fix the order of the checks: on a closed device a null buffer or a zero size
    // is named first, and the closed device is named when the parameters are good.
    const Case cases[] = {
        {[&] { return hid.ReadData(buffer, 65, &count, 0, message); }, "Please check to open the device"},
        {[&] { return hid.WriteData(buffer, 65, &count, 0, message); }, "Please check to open the device"},
        {[&] { return hid.ReadData(nullptr, 65, &count, 0, message); },
         "Invalid parameters: buffer is null or size is zero"},
        {[&] { return hid.WriteData(buffer, 0, &count, 0, message); },
         "Invalid parameters: buffer is null or size is zero"},
        {[&] { return hid.SetFeature(nullptr, 65, message); }, "Invalid parameter: buffer is null"},
        {[&] { return hid.SetFeature(buffer, 65, message); }, "Device not opened"},
        {[&] { return hid.GetFeature(buffer, 65, message); }, "Please check to open the device"},
        {[&] { return hid.GetInputReport(buffer, 0, message); }, "Please check to open the device"},
    };
    for (const auto& one : cases) {
        message.clear();
        EXPECT_EQ(one.call(), 0) << one.text;
        EXPECT_EQ(message, one.text);
        EXPECT_EQ(count, 0u);
    }
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(HidIOTest, FeatureReportsGoWholeAndLengthsAreChecked) {
    auto state = bus.Add(0x0416, 0x5025, "box", 64, 65, 65);
    ASSERT_EQ(hid.OpenDevice(0x0416, 0x5025), 1);
    // Much larger than a report, because SetFeature is given the length 12 below and the rest of
    // the 65 bytes must not be read from beyond the array.
    BYTE buffer[600] = {0, 0x5C, 0xAA};
    std::string message;
    // A shorter length still sends the device's full report.
    EXPECT_EQ(hid.SetFeature(buffer, 12, message), 1);
    ASSERT_EQ(state->sent.size(), 1u);
    EXPECT_EQ(state->sent[0].bytes.size(), 65u);
    EXPECT_EQ(state->sent[0].bytes[2], 0xAA);
    // One byte over the report length of 65. SetFeature and GetFeature both refuse it, each with
    // its own text.
    EXPECT_EQ(hid.SetFeature(buffer, 66, message), 0);
    EXPECT_EQ(message, "Length exceeds limit: dwLen=66, max=65");
    EXPECT_EQ(hid.GetFeature(buffer, 66, message), 0);
    EXPECT_EQ(message, "Length is not match, dwLen=66, m_Capabilities.FeatureReportByteLength=65");
    // Asks for 3 bytes, yet the device is still asked for its full report of 65.
    EXPECT_EQ(hid.GetFeature(buffer, 3, message), 1);
    EXPECT_EQ(state->sent.back().bytes.size(), 65u);
    // An input report shorter than 65 bytes cannot be asked for.
    EXPECT_EQ(hid.GetInputReport(buffer, 0, message), 0);
    EXPECT_EQ(message, "Length is not match, dwLen=65, m_Capabilities.InputReportByteLength=64");
    state->featureAnswer = Failed("Broken pipe");
    EXPECT_EQ(hid.SetFeature(buffer, 65, message), 0);
    EXPECT_EQ(message, "HidD_SetFeature failed. Broken pipe");
    // One pause per successful transfer.
    EXPECT_EQ(sleeps, (std::vector<DWORD>{10, 10}));
}

// Every report stays within the caller's buffer: a shorter length sends the named bytes and zeros
// after them and takes back only the named bytes, and a device whose reports do not fit the
// caller's buffers is refused at open with its lengths named.
TEST_F(HidIOTest, ReportsStayWithinTheCallersBuffer) {
    auto state = bus.Add(0x0416, 0x8223, "long", 65, 65, 513);
    ASSERT_EQ(hid.OpenDevice(0x0416, 0x8223), 1);
    std::vector<BYTE> buffer(65, 0x77);
    std::string message;
    EXPECT_EQ(hid.SetFeature(buffer.data(), 65, message), 1);
    ASSERT_EQ(state->sent.back().bytes.size(), 513u);
    // The report has 513 bytes and the caller gave 65 of 0x77. The other 448 must not repeat them,
    // and the exact size of the vector makes it matter that nothing is read past its end.
    EXPECT_EQ(std::count(state->sent.back().bytes.begin(), state->sent.back().bytes.end(), 0x77), 65);
    // Eight bytes of 0x11, of which four are asked for: the first four become the device's 0xEE
    // and the last four must keep their value.
    std::vector<BYTE> reply(8, 0x11);
    EXPECT_EQ(hid.GetFeature(reply.data(), 4, message), 1);
    EXPECT_EQ(reply, (std::vector<BYTE>{0xEE, 0xEE, 0xEE, 0xEE, 0x11, 0x11, 0x11, 0x11}));

    // In each row one length is too long and the other two fit, so a check that forgot one of the
    // three would fail here.
    const struct {
        uint16_t input, output, feature;
    } refused[] = {{513, 65, 65}, {65, 513, 65}, {65, 65, 513}};
    for (const auto& c : refused) {
        FakeBus longBus;
        longBus.Add(0x0416, 0x8223, "/dev/hidraw7", c.input, c.output, c.feature);
        CHidIO kvd5;
        kvd5.SetHidBus(&longBus);
        // Set before the open, since the limit is applied there. Without it the device above with
        // a feature report of 513 was opened.
        kvd5.SetReportBufferLength(65);
        EXPECT_EQ(kvd5.OpenDevice(0x0416, 0x8223), 0);
        EXPECT_FALSE(kvd5.IsOpen());
        EXPECT_EQ(kvd5.GetOpenError(),
                  "The HID device /dev/hidraw7 (VID=0x0416 PID=0x8223) declares reports longer than the 65 bytes its "
                  "protocol uses (input " + std::to_string(c.input) + ", output " + std::to_string(c.output) +
                      ", feature " + std::to_string(c.feature) + " bytes); it is not used");
    }
}

TEST_F(HidIOTest, ReadsAndWritesWaitASecondAndNameTheirTimeOuts) {
    auto state = bus.Add(0x0416, 0x5025, "box");
    ASSERT_EQ(hid.OpenDevice(0x0416, 0x5025), 1);
    BYTE buffer[65] = {};
    DWORD count = 0;
    std::string message;
    // One answer is queued, so the first read gets it and the second finds the queue empty and
    // times out. The count then has to fall from 65 back to 0.
    state->readAnswers.push_back(Moved(65));
    EXPECT_EQ(hid.ReadData(buffer, 65, &count, 0, message), 1);
    EXPECT_EQ(count, 65u);
    EXPECT_EQ(state->sent.back().kind, "read 1000");
    EXPECT_EQ(hid.ReadData(buffer, 65, &count, 0, message), 0);
    EXPECT_EQ(message, "ReadFile Timeout. Connection timed out");
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(hid.WriteData(buffer, 65, &count, 0, message), 1);
    EXPECT_EQ(count, 65u);
    state->writeAnswer = Failed("Connection timed out", true);
    // The text of a write that timed out stands alone, while the read adds the device's own text
    // after it.
    EXPECT_EQ(hid.WriteData(buffer, 65, &count, 0, message), 0);
    EXPECT_EQ(message, "WriteFile Timeout");
    // The same call without the time-out mark takes the other path, and there the device's text is
    // added.
    state->writeAnswer = Failed("No such device");
    EXPECT_EQ(hid.WriteData(buffer, 65, &count, 0, message), 0);
    EXPECT_EQ(message, "GetOverlappedResult failed. No such device");
    state->readAnswers.push_back(Failed("No such device"));
    EXPECT_EQ(hid.ReadData(buffer, 65, &count, 0, message), 0);
    EXPECT_EQ(message, "GetOverlappedResult failed. No such device");
    // The first read and the first write succeeded and paused; the time-outs and failures did not.
    EXPECT_EQ(sleeps, (std::vector<DWORD>{10, 10}));
}

TEST_F(HidIOTest, DrainThrowsAwayWaitingReportsWithoutWaiting) {
    auto state = bus.Add(0x0416, 0x5025, "box");
    ASSERT_EQ(hid.OpenDevice(0x0416, 0x5025), 1);
    state->readAnswers = {Moved(65), Moved(65)};
    // The two queued reports are counted, and the time-out after them ends the loop without being
    // counted. The timeout of 0 means that draining never waits for a new report.
    EXPECT_EQ(hid.DrainInput(), 2);
    EXPECT_EQ(state->sent.back().kind, "read 0");
    EXPECT_EQ(hid.DrainInput(), 0);
    EXPECT_TRUE(sleeps.empty());
}

} // namespace
