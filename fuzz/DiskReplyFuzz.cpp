// Replies of the boxes reached over the disk bus outside the gang pages, as their command classes
// decode them: the in-circuit programming box on its mass-storage road, and the emulator box as
// the driver's session drives it. The first byte picks the box; the rest is the box's side of
// the conversation, one record per request (an outcome byte, a length byte, that many reply
// bytes). Whatever the box answers, every reply stays within the caller's buffers (ASan), each
// command ends with a result, a failed read hands out nothing it did not read, and a read that
// succeeds hands out exactly the bytes the box moved, all it asked for.
#include "BoxFuzz.h"
#include "FuzzCheck.h"
#include "IcpQueries.h"
#include "ScsiReplies.h"

#include "Common/ChipInfo/C_ItemProperty.h"
#include "Links/CK210ICPLink.h"
#include "Links/CK210OnlineICPCmd.h"
#include "Platform/Prompt.h"
#include "Session/C_PcToIce.h"
#include "Settings/sGlobalSetting.h"

#include "GangFakeScsi.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

using fuzzsupport::Check;

gangtest::FakeScsiBus BusOf(std::shared_ptr<fuzzsupport::ScsiReplies> replies) {
    gangtest::FakeScsiBus bus;
    auto drive = gangtest::MakeDrive(CK210ICPLink::kVendorString, CK210ICPLink::kProductString);
    drive->answer = [replies](const gangtest::Request& request, std::span<uint8_t> reply) {
        return replies->Answer(request, reply);
    };
    bus.drives.push_back(drive);
    return bus;
}

// The bytes of the one whole reply since `mark`: a command that succeeded had one.
std::span<const uint8_t> WholeReplyBytes(const fuzzsupport::ScsiReplies& box, size_t mark) {
    const auto* reply = box.WholeReply(mark);
    Check(reply != nullptr && reply->moved.size() >= 6);
    return reply->moved;
}

DWORD LittleEndian(std::span<const uint8_t> bytes, size_t at) {
    return DWORD(bytes[at]) | DWORD(bytes[at + 1]) << 8 | DWORD(bytes[at + 2]) << 16 |
           DWORD(bytes[at + 3]) << 24;
}

DWORD BigEndian(std::span<const uint8_t> bytes, size_t at) {
    return DWORD(bytes[at]) << 24 | DWORD(bytes[at + 1]) << 16 | DWORD(bytes[at + 2]) << 8 |
           DWORD(bytes[at + 3]);
}

void IcpBox(platform::IScsiBus& bus, const fuzzsupport::ScsiReplies& box) {
    CK210OnlineICPCmd icp;
    icp.SetScsiBus(&bus);
    if (icp.OpenDevice() != 1) {
        return;
    }
    size_t mark = box.Mark();
    fuzzsupport::AskIcpBox(icp, [&](fuzzsupport::IcpQuery query, int result, DWORD value) {
        if (result == 1) {
            const auto bytes = WholeReplyBytes(box, mark);
            using fuzzsupport::IcpQuery;
            Check(value == (query == IcpQuery::Version   ? BigEndian(bytes, 0)
                            : query == IcpQuery::ChipCid ? (LittleEndian(bytes, 0) & 0xFFFFFF)
                                                         : LittleEndian(bytes, 0)));
        }
        mark = box.Mark();
    });
    DWORD id = 0;
    mark = box.Mark();
    if (icp.GetSPIFlashID(id) == 1) {
        Check(id == LittleEndian(WholeReplyBytes(box, mark), 2));
    }
    std::vector<BYTE> buffer(0x300);
    mark = box.Mark();
    if (icp.MassReadFlash(buffer.data(), static_cast<DWORD>(buffer.size()), 0x100) == 1) {
        Check(box.MovedIn(mark) == buffer);
    }
    icp.MassWriteFlash(buffer.data(), 0x200, 0);
    icp.CloseDevice();
}

struct Module {
    std::string folder;
    std::unique_ptr<C_ItemProperty> chip;
};

const Module& IceModule() {
    static const Module module = [] {
        const std::filesystem::path folder = fuzzsupport::PrivateFolder("fuzz-disk-reply");
        std::filesystem::create_directories(folder / "module/Diag");
        std::ofstream(folder / "module/Diag/mUsbIce.ini") << "[K210]\r\nUsbFwPath=IceFw.bin\r\n";
        std::ofstream(folder / "module/SimChip.cfg") << "[K210L]\nICE_ID=2101\n";
        return Module{(folder / "module").string() + "/",
                      std::make_unique<C_ItemProperty>((folder / "module/SimChip.cfg").c_str(), "K210L")};
    }();
    return module;
}

void IceBox(platform::IScsiBus& bus) {
    C_PcToIce session;
    session.SetModuleFolder(IceModule().folder);
    session.SetChipProperty(IceModule().chip.get());
    session.SetScsiBus(&bus);
    if (session.Open(nullptr) != S_OK) {
        return;
    }
    DWORD version = 0;
    BYTE board = 0;
    session.ReadVersion(&version, &board);
    DWORD spiId = 0;
    session.GetSpiId(&spiId);
    BYTE status[4] = {};
    session.ReadStatus(status);
    std::vector<BYTE> bytes(0x240, 0x5A);
    const std::vector<BYTE> before = bytes;
    if (session.ReadCode(0x1000, 0x1000 + static_cast<DWORD>(bytes.size()) - 1, bytes.data(), 0) != S_OK) {
        Check(bytes == before);
    }
    session.SpiFlashRead(bytes.data(), 0x100, 0);
    session.SfrUpload(0x10, bytes.data(), 0x20);
    session.WriteCode(0x1000, 0x10FF, before.data(), 0, 0);
    session.Close();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietBoxes();
    g_GlobalSetting.IsEnforceHIDConnection = 0;
    g_GlobalSetting.CommandParam.Console = 0;
    IceModule();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::SilentPrompts();
    if (size == 0) {
        return 0;
    }
    auto replies = std::make_shared<fuzzsupport::ScsiReplies>(data + 1, size - 1);
    gangtest::FakeScsiBus bus = BusOf(replies);
    if ((data[0] & 1) == 0) {
        IcpBox(bus, *replies);
    } else {
        IceBox(bus);
    }
    return 0;
}
