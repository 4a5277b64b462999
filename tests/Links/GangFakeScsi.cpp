/*
 * Simulates SCSI drives in memory for tests. A bus looks up a drive by path and hands out device
 * handles; each handle records a request in the shared drive state, then passes it to the drive's
 * answer callable, if one is set. Tests fill that callable themselves or install one of two ready
 * ones: a plain identity reply or a small box with flash and firmware storage. The callables act
 * on shared state, so what one request writes, a later one can read back, even through another
 * handle.
 */
#include "GangFakeScsi.h"

#include <algorithm>
#include <utility>

namespace gangtest {
namespace {

class FakeDevice final : public platform::IScsiDevice {
public:
    explicit FakeDevice(std::shared_ptr<FakeDrive> drive) : m_drive(std::move(drive)) {}

    platform::ScsiResult Execute(std::span<const uint8_t, 16> cdb, platform::ScsiDirection direction,
                                 std::span<uint8_t> data, uint32_t timeoutSeconds) override {
        Request request;
        std::copy(cdb.begin(), cdb.end(), request.cdb.begin());
        request.direction = direction;
        request.length = static_cast<uint32_t>(data.size());
        request.timeout = timeoutSeconds;
        if (direction == platform::ScsiDirection::Out) {
            request.sent.assign(data.begin(), data.end());
        }
        // Recorded before it is answered, so a request that fails still shows up in the list.
        m_drive->requests.push_back(request);
        if (m_drive->answer) {
            return m_drive->answer(request, data);
        }
        // With no answer set, the caller's buffer keeps whatever it held, even for an In request.
        return Moved(request.length);
    }

    const platform::ScsiDeviceInfo& Info() const override { return m_drive->info; }

private:
    std::shared_ptr<FakeDrive> m_drive;
};

} // namespace

std::shared_ptr<FakeDrive> MakeDrive(std::string vendor, std::string product, bool onUsb) {
    auto drive = std::make_shared<FakeDrive>();
    // Shared by all calls in the process, so each drive gets its own path, which Open needs to
    // tell drives apart. The number depends on how many drives were made earlier.
    static int counter = 0;
    drive->info.path = "/dev/sg" + std::to_string(counter++);
    drive->info.vendor = std::move(vendor);
    drive->info.product = std::move(product);
    drive->info.onUsb = onUsb;
    drive->info.removable = true;
    drive->info.maxTransfer = 0x1E000;
    return drive;
}

// A nonzero scsiStatus still leaves requestOk true: the request got through and the drive reported
// a status, unlike RequestFailed.
platform::ScsiResult Moved(uint32_t moved, uint8_t scsiStatus) {
    platform::ScsiResult result;
    result.requestOk = true;
    result.bytesMoved = moved;
    result.scsiStatus = scsiStatus;
    return result;
}

platform::ScsiResult RequestFailed(std::string text) {
    platform::ScsiResult result;
    result.requestOk = false;
    result.systemError = 5;
    result.errorText = std::move(text);
    return result;
}

void AnswerIdentity(FakeDrive& drive, std::array<uint8_t, 4> version) {
    drive.answer = [version](const Request& request, std::span<uint8_t> data) {
        // Six bytes hold the two-byte header and the four version bytes; a shorter buffer is left
        // untouched.
        if (request.cdb[1] == 0x22 && data.size() >= 6) {
            data[0] = 0x06;
            data[1] = 0x22;
            std::copy(version.begin(), version.end(), data.begin() + 2);
        }
        return Moved(request.length);
    };
}

void ServeGangBox(FakeDrive& drive, std::shared_ptr<FakeGangBox> box) {
    drive.answer = [box](const Request& request, std::span<uint8_t> data) {
        const uint8_t sub = request.cdb[1];
        // Bytes 2 to 5 hold the address, highest byte first: 00 01 F0 00 gives 0x1F000.
        const uint32_t address = uint32_t(request.cdb[2]) << 24 | uint32_t(request.cdb[3]) << 16 |
                                 uint32_t(request.cdb[4]) << 8 | request.cdb[5];
        // Only matching requests raise the count. With failFrom 3, two succeed and the third and
        // later ones fail, before they can change the box.
        if (sub == box->failSub && ++box->seen >= box->failFrom) {
            return RequestFailed("injected failure of sub-command " + std::to_string(sub));
        }
        auto flashOf = [&]() -> std::vector<uint8_t>* {
            if (sub == 0x30 || sub == 0x32) {
                return &box->flash1;
            }
            if (sub == 0x42 || sub == 0x43) {
                return &box->flash2;
            }
            return nullptr;
        };
        if (auto* flash = flashOf()) {
            // A transfer must fit entirely: in 0x20000 bytes, 0x100 bytes at 0x1FF00 pass, 0x200
            // bytes there fail and change nothing.
            if (address + data.size() > flash->size()) {
                return RequestFailed("address out of range");
            }
            for (size_t i = 0; i < data.size(); ++i) {
                // Programming can only clear bits: 0xF0 programmed with 0x3C leaves 0x30, so a
                // test must erase first to get 1 bits back.
                if (sub == 0x32 || sub == 0x43) {
                    (*flash)[address + i] &= data[i];
                } else {
                    data[i] = (*flash)[address + i];
                }
            }
            return Moved(request.length);
        }
        if (request.direction == platform::ScsiDirection::In) {
            std::fill(data.begin(), data.end(), 0);
        }
        switch (sub) {
        case 0x22:
        case 0x23:
        case 0x40:
        case 0x28:
        case 0x38:
            if (data.size() >= 2) {
                data[0] = 0x06;
                data[1] = sub;
            }
            if (data.size() >= 6 && sub != 0x28) {
                const auto& bytes = sub == 0x22 ? box->version : box->id;
                std::copy(bytes.begin(), bytes.end(), data.begin() + 2);
            }
            // The erase starts at the exact address, without rounding to a sector. A start of
            // 0x1F001 in the default flash does not fit and is skipped, yet the request still
            // succeeds.
            if (sub == 0x28 && address + 0x1000 <= box->flash1.size()) {
                std::fill_n(box->flash1.begin() + address, 0x1000, 0xFF);
            }
            break;
        case 0x36:
            // Replaces the whole store and ignores the address, so a second write does not append.
            box->firmware = request.sent;
            break;
        case 0x37:
            // Stops at the end of the stored firmware; the rest of an In buffer stays zero from
            // the fill above.
            for (size_t i = 0; i < data.size() && address + i < box->firmware.size(); ++i) {
                data[i] = box->firmware[address + i];
            }
            break;
        default:
            if (sub >= 0x3A && sub <= 0x3F && !data.empty()) {
                data[0] = static_cast<uint8_t>(sub + 0x10);
            }
            break;
        }
        return Moved(request.length);
    };
}

std::vector<platform::ScsiDeviceInfo> FakeScsiBus::Enumerate() {
    std::vector<platform::ScsiDeviceInfo> found;
    for (const auto& drive : drives) {
        found.push_back(drive->info);
    }
    return found;
}

std::unique_ptr<platform::IScsiDevice> FakeScsiBus::Open(const platform::ScsiDeviceInfo& device,
                                                         std::string* error) {
    for (const auto& drive : drives) {
        if (drive->info.path == device.path) {
            if (drive->refuseOpen) {
                if (error != nullptr) {
                    *error = "cannot open " + device.path + ": Permission denied";
                }
                return nullptr;
            }
            // Counts successful opens only; a refused one returns earlier.
            ++drive->opens;
            return std::make_unique<FakeDevice>(drive);
        }
    }
    if (error != nullptr) {
        *error = "no drive " + device.path;
    }
    return nullptr;
}

} // namespace gangtest
