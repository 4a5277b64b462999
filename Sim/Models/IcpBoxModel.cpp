/*
 * Answers an ICP box's disk commands and HID reports from two tables of rows keyed by op code,
 * filled once by the constructor. Both faces work on the same state in the SimBox: memory images,
 * SPI flashes and named values, so a setting made on one face is seen on the other. A disk command
 * is complete in one call. A HID exchange runs over several reports: a header opens a frame, its
 * acknowledge must be read, then data pieces and acknowledges alternate until the length is
 * reached. Rows report a range they cannot serve by throwing SimError, which the entry points turn
 * into a refusal.
 */
#include "Sim/Models/IcpBoxModel.h"

#include "Sim/FlashImage.h"
#include "Sim/ModelRegistry.h"
#include "Sim/Models/KvdVoiceChip.h"
#include "Sim/SimBox.h"
#include "Sim/SimError.h"
#include "Sim/SimValueText.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace sim {

FLASHPRESS_SIM_MODEL("icpbox", IcpBoxModel);

namespace {

using platform::ScsiDirection;

// Used in two places: OnDiskCommand demands it as the operation of a command, and several disk
// replies send it back beside their answer code.
constexpr uint8_t kTag = 0x06;
// The firmware image's marker; the version is the four bytes that begin six bytes before it.
constexpr uint8_t kMarker[6] = {0x59, 0x16, 0x88, 0xA6, 0xE9, 0x77};

// These defaults keep the regions apart, as the constructor requires: aprom covers 0 to 0xFFFF,
// ldrom 0x100000 to 0x100FFF and config 0x200000 to 0x20000F.
constexpr uint64_t kDefaultApromSize = 64 * 1024;
constexpr uint64_t kDefaultLdromStart = 0x100000;
constexpr uint64_t kDefaultLdromSize = 4 * 1024;
constexpr uint64_t kDefaultCfgStart = 0x200000;
constexpr uint64_t kDefaultCfgSize = 16;
constexpr uint64_t kDefaultProtectStart = 0x300000;
// No protection page unless the description gives it a size.
constexpr uint64_t kDefaultProtectSize = 0;
constexpr uint64_t kDefaultFirmwareBuffer = 256 * 1024;
constexpr uint8_t kDefaultEcho = 0xA5;
// A command without argument: its block is reserved from byte 2 on.
constexpr size_t kNoArgument = 2;

// Needs at least four bytes. Each byte is widened to 32 bits before its shift, so a first byte of
// 0x80 or more does not run into the sign bit of an int. 01 02 03 04 gives 0x01020304.
uint32_t BigEndian(std::span<const uint8_t> bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// The mirror of BigEndian, also for at least four bytes: 01 02 03 04 gives 0x04030201.
uint32_t LittleEndian(std::span<const uint8_t> bytes) {
    return uint32_t{bytes[3]} << 24 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[1]} << 8 | bytes[0];
}

// Writes the low count bytes of value, lowest first, and stops early when out is shorter. With
// 0x00123456 and a count of 3 the bytes are 56 34 12. The count must not exceed 4, since a shift
// by 32 is undefined for a 32-bit value.
void PutLittleEndian(std::span<uint8_t> out, uint32_t value, size_t count) {
    for (size_t i = 0; i < count && i < out.size(); ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Reads a numeric key of the description; size picks ParseSize instead of ParseNumber. A missing
// key gives the fallback, but a key that is present and does not parse, or exceeds 32 bits,
// throws, so a typing error stops the construction instead of passing as the default.
uint64_t NumberKey(const BoxDescription& description, const char* key, uint64_t fallback, bool size) {
    const auto text = description.Key(key);
    if (!text) {
        return fallback;
    }
    uint64_t value = 0;
    if (!(size ? ParseSize(*text, value) : ParseNumber(*text, value)) || value > UINT32_MAX) {
        throw SimError("box [" + description.id + "] " + key + ": bad value \"" + *text + "\"");
    }
    return value;
}

// Unlike NumberKey this is lenient: a stored value that is missing or does not parse silently
// gives the fallback.
uint64_t ValueNumber(SimBox& box, const char* key, uint64_t fallback) {
    const auto text = box.Value(key);
    uint64_t value = 0;
    return text && ParseNumber(*text, value) ? value : fallback;
}

// Upper-case digits without leading zeros, such as 0x1F000. The longest result is 0x, sixteen
// digits and the terminator, 19 characters, so the buffer never cuts it.
std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// Bytes 6-15 of every command block are reserved.
bool ReservedClear(const DiskCommand& command, size_t from = 6) {
    // The search begins at from: with 6, bytes 2-5 are left for the handler to judge; with
    // kNoArgument they have to be zero as well.
    return std::all_of(command.block.begin() + static_cast<std::ptrdiff_t>(from), command.block.end(),
                       [](uint8_t byte) { return byte == 0; });
}

// The frame a hid handle is in.
struct FrameState {
    // Stored in session.frame when a header is accepted and found again by any_cast, which gives
    // null once the frame is reset. OnHidReport and QueueInput use op to look up the row again for
    // each piece.
    uint8_t op = 0;
    bool out = false;
    bool in = false;
    uint32_t length = 0;
    uint32_t address = 0;
    // Data bytes moved so far. It is also the offset handed to the row for the next piece, and the
    // data phase is over when it equals length.
    uint32_t done = 0;
    // Makes the box drop off once the host has read the acknowledge, not before, so the host still
    // gets its answer.
    bool dropAfterAck = false;
    // A copy of the header's first 16 bytes. The header span of a HidFrame points into the report
    // that brought it, so frames built for later reports need bytes that outlive that report.
    std::array<uint8_t, 16> head{};
};

// The three-byte start of an acknowledge: zero, the kind of acknowledge, and the op plus 0x10. Op
// 0xE4 is answered with 0xF4.
std::vector<uint8_t> Ack(uint8_t mark, uint8_t op) {
    return {0, mark, static_cast<uint8_t>(op + 0x10)};
}

} // namespace

IcpBoxModel::IcpBoxModel(const BoxDescription& description) {
    if (!description.firmware.empty()) {
        // BigEndian reads four bytes from the start version, so another length is refused here. An
        // empty firmware entry leaves the member's initial version in place.
        if (description.firmware.size() != 4) {
            throw SimError("box [" + description.id + "] Firmware: the ICP box reports four version bytes");
        }
        std::copy(description.firmware.begin(), description.firmware.end(), m_startVersion.begin());
    }
    m_cid = static_cast<uint32_t>(NumberKey(description, "Cid", 0, false));
    // Must follow m_cid, which serves as its fallback: the two ids differ only when the
    // description gives QueryCid its own value.
    m_queryCid = static_cast<uint32_t>(NumberKey(description, "QueryCid", m_cid, false));
    m_pdid = static_cast<uint32_t>(NumberKey(description, "Pdid", 0, false));
    m_regions = {{{"aprom", 0, NumberKey(description, "ApromSize", kDefaultApromSize, true)},
                  {"ldrom", NumberKey(description, "LdromStart", kDefaultLdromStart, false),
                   NumberKey(description, "LdromSize", kDefaultLdromSize, true)},
                  {"config", NumberKey(description, "CfgStartAddress", kDefaultCfgStart, false),
                   NumberKey(description, "CfgSize", kDefaultCfgSize, true)},
                  {"protect", NumberKey(description, "ProtectStart", kDefaultProtectStart, false),
                   NumberKey(description, "ProtectSize", kDefaultProtectSize, true)}}};
    // TargetMemory takes the first region that fits, so overlapping regions would make one address
    // mean two images. Ranges are half open: one ending at 0x10000 and another starting there do
    // not overlap. Regions of size zero do not exist on this chip and are skipped.
    for (size_t i = 0; i < m_regions.size(); ++i) {
        for (size_t j = i + 1; j < m_regions.size(); ++j) {
            const Region& a = m_regions[i];
            const Region& b = m_regions[j];
            if (a.size != 0 && b.size != 0 && a.start < b.start + b.size && b.start < a.start + a.size) {
                throw SimError("box [" + description.id + "]: the target's " + a.name + " and " + b.name +
                               " overlap");
            }
        }
    }
    m_firmwareBufferSize = NumberKey(description, "FirmwareBufferSize", kDefaultFirmwareBuffer, true);
    m_inputLength = description.hidInputLength;
    m_outputLength = description.hidOutputLength;
    m_featureLength = description.hidFeatureLength;
    AddDiskRows();
    AddHidRows();
    // Comes last, so that the installer gets a model whose regions, report lengths and command
    // tables are already set up.
    KvdVoiceChip::Install(*this, description);
}

uint32_t IcpBoxModel::VersionOf(SimBox& box, const std::array<uint8_t, 4>& start) {
    // A Version value stored in the box wins over the start version. Op 0xE2 stores one, which is
    // how a programmed firmware changes what both version commands report.
    return static_cast<uint32_t>(ValueNumber(box, "Version", BigEndian(start)));
}

uint32_t IcpBoxModel::Cid(SimBox&) const {
    return m_cid;
}

uint32_t IcpBoxModel::Pdid(SimBox&) const {
    return m_pdid;
}

FlashImage& IcpBoxModel::TargetMemory(SimBox& box, uint32_t address, uint64_t length,
                                      uint64_t& offset) const {
    // The whole range must lie in one region; one that runs from a region into its neighbour is
    // refused. The start is subtracted before the length is compared, so no sum can overflow. With
    // a 0x10000-byte aprom, 0x10 bytes at 0xFFF0 give offset 0xFFF0, while 0x11 bytes there match
    // nothing and throw. The offset is set only on success.
    for (const Region& region : m_regions) {
        if (address >= region.start && address - region.start <= region.size &&
            length <= region.size - (address - region.start) && region.size != 0) {
            offset = address - region.start;
            return box.Image(region.name, region.size);
        }
    }
    throw SimError("the target chip has no memory at " + Hex(address) + " for " + std::to_string(length) +
                   " bytes");
}

// Both SPI roads get their flash through this range check. WriteSpi relies on it, because it does
// no check of its own.
FlashImage& IcpBoxModel::Spi(SimBox& box, int index, uint64_t address, uint64_t length) {
    FlashImage& flash = box.Flash(index);
    if (!flash.Fits(address, length)) {
        throw SimError("SPI flash " + std::to_string(index) + " of " + Hex(flash.Size()) + " bytes has no " +
                       std::to_string(length) + " bytes at " + Hex(address));
    }
    return flash;
}

// The caller must have checked the range with Spi, otherwise the size left after a sector start
// could wrap below zero.
void IcpBoxModel::WriteSpi(FlashImage& flash, uint64_t address, std::span<const uint8_t> data) {
    // There is no SPI erase command on either road: the box erases each sector the data enter at
    // its start, so a write that goes on inside a sector keeps what the write before put there.
    for (uint64_t sector = (address + kSectorSize - 1) / kSectorSize * kSectorSize;
         sector < address + data.size(); sector += kSectorSize) {
        // The minimum matters for a flash whose size is no multiple of the sector size: its last
        // sector is shorter.
        flash.Erase(sector, std::min(kSectorSize, flash.Size() - sector));
    }
    // Programming has to follow the erases, which would otherwise wipe the data just written.
    flash.Program(address, data);
}

// Fits a reply to the length the host asked for: a longer reply is cut, a shorter one is padded
// with zeros, and the full length is reported as moved. A 2-byte reply to a 16-byte request is
// followed by 14 zeros.
DiskAnswer IcpBoxModel::Reply(const DiskCommand& command, std::span<const uint8_t> reply) {
    const size_t length = std::min(reply.size(), command.data.size());
    std::copy_n(reply.begin(), length, command.data.begin());
    std::fill(command.data.begin() + static_cast<std::ptrdiff_t>(length), command.data.end(), 0);
    return DiskAnswer::Moved(static_cast<uint32_t>(command.data.size()));
}

// ---- disk face ----

void IcpBoxModel::AddDiskRows() {
    const auto in = ScsiDirection::In;
    const auto out = ScsiDirection::Out;
    // Four version bytes, most significant first, then a zero and the tag in byte 5. Rows here
    // that capture this hold a bare pointer, so the model must stay at its address while its
    // tables are in use.
    AddDiskRow(0xAA, {in,
                      [this](SimBox& box, const DiskCommand& command) {
                          std::array<uint8_t, 16> reply{};
                          const uint32_t version = VersionOf(box, m_startVersion);
                          reply = {static_cast<uint8_t>(version >> 24),
                                   static_cast<uint8_t>(version >> 16),
                                   static_cast<uint8_t>(version >> 8),
                                   static_cast<uint8_t>(version),
                                   0,
                                   kTag};
                          return Reply(command, reply);
                      },
                      kNoArgument});
    // Reset level and I/O mode: the value in block byte 2; the reply is the code + 0x10 and 6.
    const auto setter = [](const char* key, uint8_t ack) {
        return [key, ack](SimBox& box, const DiskCommand& command) {
            // Only block byte 2 carries the value, and the general reserved check starts after the
            // argument bytes, so bytes 3-5 are checked here.
            if (command.block[3] != 0 || command.block[4] != 0 || command.block[5] != 0) {
                return DiskAnswer::InvalidField();
            }
            box.SetValue(key, std::to_string(command.block[2]));
            const uint8_t reply[2] = {ack, kTag};
            return Reply(command, reply);
        };
    };
    AddDiskRow(0xAE, {in, setter("ResetLevel", 0xBE)});
    AddDiskRow(0x74, {in, setter("IOMode", 0x84)});
    // The id takes three bytes, so byte 3 stays zero and the answer code, op plus 0x10, sits in
    // byte 4.
    AddDiskRow(0xE4, {in,
                      [this](SimBox& box, const DiskCommand& command) {
                          std::array<uint8_t, 16> reply{};
                          PutLittleEndian(reply, Cid(box), 3);
                          reply[4] = 0xF4;
                          return Reply(command, reply);
                      },
                      kNoArgument});
    // Answers with the id from QueryCid instead of the one 0xE4 reports, again as three bytes but
    // without an answer code.
    AddDiskRow(0xEA, {in,
                      [this](SimBox&, const DiskCommand& command) {
                          std::array<uint8_t, 16> reply{};
                          PutLittleEndian(reply, m_queryCid, 3);
                          return Reply(command, reply);
                      },
                      kNoArgument});
    // This id fills four bytes and, like 0xEA, has no answer code in its reply.
    AddDiskRow(0xE5, {in,
                      [this](SimBox& box, const DiskCommand& command) {
                          std::array<uint8_t, 16> reply{};
                          PutLittleEndian(reply, Pdid(box), 4);
                          return Reply(command, reply);
                      },
                      kNoArgument});
    AddDiskRow(0xE8, {in, [](SimBox& box, const DiskCommand& command) {
                          // The four argument bytes are taken least significant first and stored
                          // as decimal text: 78 56 34 12 becomes 0x12345678, stored as 305419896.
                          box.SetValue("E8Value", std::to_string(LittleEndian(command.block.subspan(2, 4))));
                          const uint8_t reply[2] = {0xF8, kTag};
                          return Reply(command, reply);
                      }});
    // Erases the chip's regions, config and protect among them where they have a size. The SPI
    // flashes and the firmware buffer are left alone.
    AddDiskRow(0xE9, {in,
                      [this](SimBox& box, const DiskCommand& command) {
                          for (const Region& region : m_regions) {
                              if (region.size != 0) {
                                  box.Image(region.name, region.size).EraseAll();
                              }
                          }
                          const uint8_t reply[2] = {0xF9, kTag};
                          return Reply(command, reply);
                      },
                      kNoArgument});
    AddDiskRow(0xCB,
               {in,
                [](SimBox& box, const DiskCommand& command) {
                    // A stored Echo value replaces the default and is cut to its low byte: 0x1A5
                    // is answered as 0xA5.
                    const uint8_t reply[1] = {static_cast<uint8_t>(ValueNumber(box, "Echo", kDefaultEcho))};
                    return Reply(command, reply);
                },
                kNoArgument});
    // Here the tag comes first, followed by the op itself without the added 0x10, then up to four
    // id bytes of flash 3. If the description has no such flash, the id bytes stay zero.
    AddDiskRow(0x23, {in,
                      [](SimBox& box, const DiskCommand& command) {
                          std::array<uint8_t, 16> reply{kTag, 0x23};
                          const FlashDescription* flash = box.Description().Flash(3);
                          if (flash != nullptr) {
                              std::copy_n(flash->id.begin(), std::min<size_t>(flash->id.size(), 4),
                                          reply.begin() + 2);
                          }
                          return Reply(command, reply);
                      },
                      kNoArgument});
    // The target chip's memory, the address least significant byte first.
    AddDiskRow(0xE6, {out, [this](SimBox& box, const DiskCommand& command) {
                          uint64_t offset = 0;
                          const uint32_t address = LittleEndian(command.block.subspan(2, 4));
                          // The block carries only the address; the length is that of the data
                          // phase. The range is checked before anything is programmed, so a
                          // refused write changes nothing.
                          FlashImage& memory = TargetMemory(box, address, command.data.size(), offset);
                          memory.Program(offset, command.data);
                          return DiskAnswer::Moved(static_cast<uint32_t>(command.data.size()));
                      }});
    AddDiskRow(0xE7, {in, [this](SimBox& box, const DiskCommand& command) {
                          uint64_t offset = 0;
                          const uint32_t address = LittleEndian(command.block.subspan(2, 4));
                          // TargetMemory sets offset, and Read uses it in the same expression.
                          // This works because C++17 and later evaluate the object of a call
                          // before its arguments.
                          TargetMemory(box, address, command.data.size(), offset).Read(offset, command.data);
                          return DiskAnswer::Moved(static_cast<uint32_t>(command.data.size()));
                      }});
    // SPI flashes, the address most significant byte first: 0x30/0x32 the target's, 0x41/0x42 and
    // 0x44/0x45 the offline flashes 1 and 2.
    const auto reader = [](int index) {
        return [index](SimBox& box, const DiskCommand& command) {
            const uint32_t address = command.Argument();
            Spi(box, index, address, command.data.size()).Read(address, command.data);
            return DiskAnswer::Moved(static_cast<uint32_t>(command.data.size()));
        };
    };
    const auto writer = [](int index) {
        return [index](SimBox& box, const DiskCommand& command) {
            const uint32_t address = command.Argument();
            // Spi runs first as an argument, so a range outside the flash throws before any sector
            // is erased.
            WriteSpi(Spi(box, index, address, command.data.size()), address, command.data);
            return DiskAnswer::Moved(static_cast<uint32_t>(command.data.size()));
        };
    };
    AddDiskRow(0x30, {in, reader(3)});
    AddDiskRow(0x32, {out, writer(3)});
    AddDiskRow(0x41, {in, reader(1)});
    AddDiskRow(0x42, {out, writer(1)});
    AddDiskRow(0x44, {in, reader(2)});
    AddDiskRow(0x45, {out, writer(2)});
}

DiskAnswer IcpBoxModel::OnDiskCommand(SimBox& box, const DiskCommand& command) {
    // The checks go from general to particular: an unknown code or operation is an illegal
    // request, whereas a known code with the wrong direction or stray reserved bytes is an invalid
    // field. A handler therefore runs with direction and reserved bytes already verified.
    const auto row = m_diskRows.find(command.Code());
    if (command.Operation() != kTag || row == m_diskRows.end()) {
        return DiskAnswer::IllegalRequest();
    }
    if (command.direction != row->second.direction || !ReservedClear(command, row->second.reservedFrom)) {
        return DiskAnswer::InvalidField();
    }
    try {
        return row->second.answer(box, command);
    } catch (const SimError& problem) {
        // A range the box does not have: refused as an invalid field, with the reason in the log.
        box.Note(problem.what());
        return DiskAnswer::InvalidField();
    }
}

// ---- hid face ----

void IcpBoxModel::AddHidRows() {
    HidRow version;
    // The reply span is the acknowledge from byte 3 on, with room for 16 bytes. What the row
    // leaves unwritten stays zero.
    version.command = [this](SimBox& box, const HidFrame&, std::span<uint8_t> reply) {
        const uint32_t value = VersionOf(box, m_startVersion);
        const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                                  static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        std::copy_n(bytes, 4, reply.begin());
    };
    AddHidRow(0xAA, version);

    const auto setter = [](const char* key) {
        HidRow row;
        // The range is half open, so {4, 5} allows header byte 4 alone. StartFrame refuses a
        // nonzero byte elsewhere after byte 3.
        row.carries = {4, 5};
        row.command = [key](SimBox& box, const HidFrame& frame, std::span<uint8_t>) {
            box.SetValue(key, std::to_string(frame.header[4]));
        };
        return row;
    };
    AddHidRow(0xAE, setter("ResetLevel"));
    AddHidRow(0x74, setter("IOMode"));

    HidRow cid;
    cid.command = [this](SimBox& box, const HidFrame&, std::span<uint8_t> reply) {
        PutLittleEndian(reply, Cid(box), 3);
    };
    AddHidRow(0xE4, cid);
    HidRow pdid;
    pdid.command = [this](SimBox& box, const HidFrame&, std::span<uint8_t> reply) {
        PutLittleEndian(reply, Pdid(box), 4);
    };
    AddHidRow(0xE5, pdid);
    HidRow e8;
    // Three bytes of the value fit the header (bytes 8-10); byte 11 is reserved.
    e8.carries = {8, 11};
    e8.command = [](SimBox& box, const HidFrame& frame, std::span<uint8_t>) {
        if (frame.header[11] != 0) {
            throw SimError("op 0xE8 carries a value byte in header byte 11");
        }
        // Four bytes are read, but byte 11 is zero by now, so the value has 24 bits: 34 12 01 00
        // gives 0x11234, stored as 70196.
        box.SetValue("E8Value", std::to_string(LittleEndian(frame.header.subspan(8, 4))));
    };
    AddHidRow(0xE8, e8);
    HidRow erase;
    erase.command = [this](SimBox& box, const HidFrame&, std::span<uint8_t>) {
        for (const Region& region : m_regions) {
            if (region.size != 0) {
                box.Image(region.name, region.size).EraseAll();
            }
        }
    };
    AddHidRow(0xE9, erase);
    HidRow echo;
    echo.command = [](SimBox& box, const HidFrame&, std::span<uint8_t> reply) {
        reply[0] = static_cast<uint8_t>(ValueNumber(box, "Echo", kDefaultEcho));
    };
    AddHidRow(0xCB, echo);

    // The target chip's memory.
    HidRow writeTarget;
    writeTarget.data = HidData::Out;
    // Runs on the header, with the full length, so a write that would leave its region is refused
    // before any data are sent. The offset is not needed yet and is dropped.
    writeTarget.check = [this](SimBox& box, const HidFrame& frame) {
        uint64_t offset = 0;
        TargetMemory(box, frame.address, frame.length, offset);
    };
    // Called once for each output report; at is the count of bytes already written, and piece
    // holds just the data, without the report's first byte or padding.
    writeTarget.write = [this](SimBox& box, const HidFrame& frame, uint32_t at,
                               std::span<const uint8_t> piece) {
        uint64_t offset = 0;
        TargetMemory(box, frame.address + at, piece.size(), offset).Program(offset, piece);
    };
    AddHidRow(0xE6, writeTarget);
    HidRow readTarget;
    readTarget.data = HidData::In;
    readTarget.check = writeTarget.check;
    readTarget.read = [this](SimBox& box, const HidFrame& frame, uint32_t at, std::span<uint8_t> piece) {
        uint64_t offset = 0;
        TargetMemory(box, frame.address + at, piece.size(), offset).Read(offset, piece);
    };
    AddHidRow(0xE7, readTarget);

    // Firmware data: into the box's buffer, back out of it, and programmed into the box by 0xE2.
    HidRow writeFirmware;
    writeFirmware.data = HidData::Out;
    // The buffer is always filled from its start, so an address other than zero is refused along
    // with an excessive length.
    writeFirmware.check = [this](SimBox&, const HidFrame& frame) {
        if (frame.address != 0 || frame.length > m_firmwareBufferSize) {
            throw SimError("firmware data of " + std::to_string(frame.length) + " bytes at " +
                           Hex(frame.address) + " do not fit the " + std::to_string(m_firmwareBufferSize) +
                           "-byte buffer");
        }
    };
    writeFirmware.write = [this](SimBox& box, const HidFrame&, uint32_t at, std::span<const uint8_t> piece) {
        box.Image("fwbuffer", m_firmwareBufferSize).Write(at, piece);
    };
    // Runs once the last piece has been written. The recorded length is the limit for reading back
    // by 0xE1 and for the marker search by 0xE2.
    writeFirmware.finish = [](SimBox& box, const HidFrame& frame) {
        box.SetValue("FirmwareLength", std::to_string(frame.length));
    };
    AddHidRow(0xE0, writeFirmware);
    HidRow readFirmware;
    readFirmware.data = HidData::In;
    // With nothing uploaded the limit is zero, so a read of one byte or more is refused.
    readFirmware.check = [](SimBox& box, const HidFrame& frame) {
        if (frame.address != 0 || frame.length > ValueNumber(box, "FirmwareLength", 0)) {
            throw SimError("firmware data of " + std::to_string(frame.length) +
                           " bytes asked for beyond what the buffer holds");
        }
    };
    readFirmware.read = [this](SimBox& box, const HidFrame&, uint32_t at, std::span<uint8_t> piece) {
        box.Image("fwbuffer", m_firmwareBufferSize).Read(at, piece);
    };
    AddHidRow(0xE1, readFirmware);
    HidRow program;
    // The box leaves the bus after this command, but only when the host has read the acknowledge.
    program.dropAfterAck = true;
    program.command = [this](SimBox& box, const HidFrame&, std::span<uint8_t>) {
        const uint64_t length = ValueNumber(box, "FirmwareLength", 0);
        // The search is limited to the uploaded length, so bytes of a longer, earlier upload
        // further on in the buffer cannot supply the marker.
        const auto image =
            box.Image("fwbuffer", m_firmwareBufferSize).Bytes().first(static_cast<size_t>(length));
        const auto marker = std::search(image.begin(), image.end(), std::begin(kMarker), std::end(kMarker));
        const auto at = static_cast<size_t>(marker - image.begin());
        // The version begins six bytes before the marker, so a marker nearer to the start has no
        // room for it and the subtraction would wrap. With the marker at 0x106, the version is
        // read from 0x100 to 0x103. In the refused case the command is still acknowledged.
        if (marker == image.end() || at < 6) {
            box.Note("firmware buffer holds no version marker; the version stays");
            return;
        }
        box.SetValue("Version", std::to_string(BigEndian(image.subspan(at - 6, 4))));
    };
    AddHidRow(0xE2, program);

    // The offline SPI flashes.
    const auto spiWriter = [](int index) {
        HidRow row;
        row.data = HidData::Out;
        row.check = [index](SimBox& box, const HidFrame& frame) {
            Spi(box, index, frame.address, frame.length);
        };
        row.write = [index](SimBox& box, const HidFrame& frame, uint32_t at, std::span<const uint8_t> piece) {
            // The address is widened before at is added, so the sum cannot wrap at 32 bits. Each
            // report is a separate WriteSpi call, which is why that function must leave a sector
            // entered midway unerased.
            WriteSpi(Spi(box, index, uint64_t{frame.address} + at, piece.size()),
                     uint64_t{frame.address} + at, piece);
        };
        return row;
    };
    const auto spiReader = [](int index) {
        HidRow row;
        row.data = HidData::In;
        row.check = [index](SimBox& box, const HidFrame& frame) {
            Spi(box, index, frame.address, frame.length);
        };
        row.read = [index](SimBox& box, const HidFrame& frame, uint32_t at, std::span<uint8_t> piece) {
            Spi(box, index, uint64_t{frame.address} + at, piece.size())
                .Read(uint64_t{frame.address} + at, piece);
        };
        return row;
    };
    AddHidRow(0x41, spiReader(1));
    AddHidRow(0x42, spiWriter(1));
    AddHidRow(0x44, spiReader(2));
    AddHidRow(0x45, spiWriter(2));
}

// A report too short to hold an op gives code 0.
uint8_t IcpBoxModel::HidCommandCode(const HidSession&, const HidReport& report) const {
    return report.data.size() > 2 ? report.data[2] : 0;
}

HidAnswer IcpBoxModel::StartFrame(SimBox& box, HidSession& session, const HidReport& report) {
    const auto header = std::span<const uint8_t>(report.data);
    // A new header ends whatever frame was in progress.
    session.feature.clear();
    session.input.clear();
    session.frame.reset();
    if (header.size() < 12 || header[0] != 0 || header[1] != kHeaderMark) {
        return HidAnswer::Refuse("not a command header (byte 1 must be 0x5C)");
    }
    const uint8_t op = header[2];
    const auto row = m_hidRows.find(op);
    if (row == m_hidRows.end()) {
        return HidAnswer::Refuse("op " + Hex(op) + " is not a command of this box");
    }
    const HidRow& rule = row->second;
    // Byte 3 has to agree with the row: kReadMark for data coming in or for a row set as marked,
    // zero otherwise. A read header sent with a write op is refused here.
    if (header[3] != (rule.data == HidData::In || rule.marked ? kReadMark : 0)) {
        return HidAnswer::Refuse("op " + Hex(op) + " with header byte 3 " + Hex(header[3]));
    }
    if (!rule.ownHeader) {
        // A command has no length or address, so its bytes are checked from 4 on; a data frame
        // uses bytes 4-11 for them and is checked from 12. Rows with ownHeader skip this check
        // altogether.
        const size_t from = rule.data == HidData::None ? 4 : 12;
        for (size_t at = from; at < header.size(); ++at) {
            if (header[at] != 0 && (at < rule.carries.first || at >= rule.carries.second)) {
                return HidAnswer::Refuse("op " + Hex(op) + " with " + Hex(header[at]) + " in header byte " +
                                         std::to_string(at) + ", which it does not use");
            }
        }
    }
    HidFrame frame{op, 0, 0, header};
    if (rule.data != HidData::None) {
        // Length and address are both least significant byte first: 00 02 00 00 in bytes 4-7 asks
        // for 512 bytes.
        frame.length = LittleEndian(header.subspan(4, 4));
        frame.address = LittleEndian(header.subspan(8, 4));
    }
    std::vector<uint8_t> ack = Ack(kAckHeader, op);
    // Room for 16 reply bytes after the op.
    ack.resize(std::max<size_t>(ack.size(), 19), 0);
    try {
        // A command does its work now, before the host reads the acknowledge, and puts its reply
        // straight into it. A data frame is only checked here; its bytes move with later reports.
        if (rule.data == HidData::None) {
            rule.command(box, frame, std::span<uint8_t>(ack).subspan(3));
        } else {
            rule.check(box, frame);
        }
    } catch (const SimError& problem) {
        return HidAnswer::Refuse(problem.what());
    }
    FrameState state;
    state.op = op;
    state.out = rule.data == HidData::Out;
    state.in = rule.data == HidData::In;
    state.length = frame.length;
    state.address = frame.address;
    state.dropAfterAck = rule.dropAfterAck;
    std::copy_n(header.begin(), state.head.size(), state.head.begin());
    // Reached only when the row did not throw. The frame is kept for commands too, since reading
    // the acknowledge consults its dropAfterAck.
    session.frame = state;
    session.feature = std::move(ack);
    return HidAnswer::Moved(report.data.size());
}

void IcpBoxModel::QueueInput(SimBox& box, HidSession& session) {
    auto* state = std::any_cast<FrameState>(&session.frame);
    // Nothing is queued unless a read is open with bytes left, so callers can call this after any
    // acknowledge.
    if (state == nullptr || !state->in || state->done >= state->length) {
        return;
    }
    const HidRow& rule = m_hidRows.at(state->op);
    // Byte 0 of the report stays zero and data begin at byte 1. The minimum of two bytes
    // guarantees that each piece moves at least one. With 65-byte reports, a read of 100 bytes
    // goes out as 64 and then 36, the rest of the second report being zeros.
    std::vector<uint8_t> report(std::max<size_t>(m_inputLength, 2), 0);
    const uint32_t piece =
        std::min<uint32_t>(static_cast<uint32_t>(report.size() - 1), state->length - state->done);
    const HidFrame frame{state->op, state->length, state->address, state->head};
    rule.read(box, frame, state->done, std::span<uint8_t>(report).subspan(1, piece));
    state->done += piece;
    session.input.push_back(std::move(report));
}

HidAnswer IcpBoxModel::OnHidReport(SimBox& box, HidSession& session, const HidReport& report) {
    // Every report has the length the box declares (a short-transfer fault cuts it on purpose).
    const FaultRule* cut = box.CurrentFault();
    const size_t declared =
        report.kind == HidReportKind::Output ? m_outputLength
        : report.kind == HidReportKind::FeatureOut || report.kind == HidReportKind::FeatureIn
            ? m_featureLength
            : m_inputLength;
    if (report.data.size() != declared && (cut == nullptr || cut->kind != FaultKind::Short)) {
        return HidAnswer::Refuse(std::string("a ") + HidReportKindName(report.kind) + " report of " +
                                 std::to_string(report.data.size()) + " bytes; the box's are " +
                                 std::to_string(declared));
    }
    switch (report.kind) {
    case HidReportKind::FeatureOut:
        return StartFrame(box, session, report);
    case HidReportKind::FeatureIn: {
        // An acknowledge can be read once; a second read without a new step in between is refused.
        if (session.feature.empty()) {
            return HidAnswer::Refuse("no acknowledge is pending");
        }
        const FaultRule* fault = box.CurrentFault();
        std::fill(report.data.begin(), report.data.end(), 0);
        if (fault != nullptr && fault->kind == FaultKind::Busy) {
            // Busy: the acknowledge stays pending for the next read.
            const uint8_t busy[3] = {0, session.feature[1], kBusy};
            std::copy_n(busy, std::min<size_t>(3, report.data.size()), report.data.begin());
            return HidAnswer::Moved(report.data.size());
        }
        std::copy_n(session.feature.begin(), std::min(session.feature.size(), report.data.size()),
                    report.data.begin());
        session.feature.clear();
        auto* state = std::any_cast<FrameState>(&session.frame);
        if (state != nullptr && state->dropAfterAck) {
            box.Drop();
        }
        // Reading an acknowledge releases the next piece of a read: the first after the header's
        // acknowledge, the others after each data acknowledge. For writes and commands the call
        // does nothing.
        QueueInput(box, session);
        return HidAnswer::Moved(report.data.size());
    }
    case HidReportKind::Output: {
        auto* state = std::any_cast<FrameState>(&session.frame);
        // A pending acknowledge blocks the next piece, so header and data reports each need their
        // acknowledge read before the host goes on. Data beyond the announced length are refused
        // as well.
        if (state == nullptr || !state->out || state->done >= state->length || !session.feature.empty()) {
            return HidAnswer::Refuse(
                "an output report outside the data of a write, or before its acknowledge");
        }
        if (report.data.size() < 2) {
            return HidAnswer::Refuse("an output report without data");
        }
        const HidRow& rule = m_hidRows.at(state->op);
        const uint32_t piece =
            std::min<uint32_t>(static_cast<uint32_t>(report.data.size() - 1), state->length - state->done);
        const HidFrame frame{state->op, state->length, state->address, state->head};
        try {
            rule.write(box, frame, state->done, std::span<const uint8_t>(report.data).subspan(1, piece));
            // Advanced only after the write succeeded, so a piece refused by the row does not
            // count as moved.
            state->done += piece;
            if (state->done == state->length && rule.finish) {
                rule.finish(box, frame);
            }
        } catch (const SimError& problem) {
            return HidAnswer::Refuse(problem.what());
        }
        session.feature = Ack(kAckData, state->op);
        return HidAnswer::Moved(report.data.size());
    }
    case HidReportKind::Input: {
        auto* state = std::any_cast<FrameState>(&session.frame);
        if (state != nullptr) {
            // The step after an input report in a read: it raises the data acknowledge, and the
            // host's reading of that makes QueueInput send the next piece.
            session.feature = Ack(kAckData, state->op);
            const HidRow& rule = m_hidRows.at(state->op);
            if (rule.dataAck) {
                // Widened to the same 19 bytes as a header acknowledge, giving the row 16 reply
                // bytes after the op.
                session.feature.resize(19, 0);
                const HidFrame frame{state->op, state->length, state->address, state->head};
                try {
                    rule.dataAck(box, frame, std::span<uint8_t>(session.feature).subspan(3));
                } catch (const SimError& problem) {
                    return HidAnswer::Refuse(problem.what());
                }
            }
        }
        return HidAnswer::Moved(report.data.size());
    }
    case HidReportKind::InputReport:
        break;
    }
    return HidAnswer::Refuse("the box answers no input report on the control pipe");
}

} // namespace sim
