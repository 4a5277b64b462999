/*
 * Answers each command from a table of rows built once by the constructor: a row states the
 * direction, data length and block bytes it accepts and holds the function that answers. The
 * dispatcher checks a block against its row first, so the row functions rely on the data size
 * without checking it again. Run control has one of two forms, fixed at construction: an IceCpu
 * that executes target memory, or a script of status bytes played back by the status command. What
 * changes between commands lives in the box as named values and images; the members are set only
 * by the constructor. After answering, the dispatcher records the code for Read Echo.
 */
#include "Sim/Models/IceBoxModel.h"

#include "Sim/FlashImage.h"
#include "Sim/ModelRegistry.h"
#include "Sim/SimBox.h"
#include "Sim/SimError.h"
#include "Sim/SimValueText.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace sim {

FLASHPRESS_SIM_MODEL("icebox", IceBoxModel);

namespace {

using platform::ScsiDirection;

constexpr uint8_t kTag = 0x06;
constexpr uint64_t kRamSize = 0xF00;
constexpr uint64_t kSfrSize = 0x100;
constexpr uint64_t kBoardIdAt = 0xD0;
constexpr uint64_t kFirmwareBufferSize = 0xF000;
constexpr uint64_t kPageSize = 512;
// Cleared from the address of a 0xCC write before the target memory is looked up, so 0x800200 and
// 0x200 write the same place.
constexpr uint32_t kFastDownloadBit = 0x800000;
// Where code flash starts in the CPU's linear addresses: linear 0x1000 is target memory address 0.
// It is also the reset address when the description gives none.
constexpr uint32_t kCodeFlashBase = 0x1000;
constexpr uint32_t kDataBase = 0x400000;
// The emulator's own commands that the in-circuit programming box also has, byte for byte: Read
// Version, Set Reset, the 32-bit read, Get SPI ID and the two SPI flash transfers.
constexpr std::array<uint8_t, 6> kSharedCodes = {0xAA, 0xAE, 0xE4, 0x23, 0x30, 0x32};

// Takes block bytes 2-5 least significant first: 34 02 5A 00 gives 0x005A0234.
uint32_t Word(const DiskCommand& command) {
    return uint32_t{command.block[2]} | uint32_t{command.block[3]} << 8 | uint32_t{command.block[4]} << 16 |
           uint32_t{command.block[5]} << 24;
}

// A missing value and one that does not parse both give the fallback, so a row can read state that
// no command has set yet.
uint64_t Number(SimBox& box, const char* key, uint64_t fallback) {
    const auto text = box.Value(key);
    uint64_t value = 0;
    return text && ParseNumber(*text, value) ? value : fallback;
}

// Signed because RunStep uses -1 for a halted chip. Text that stoll rejects or finds out of range
// gives the fallback instead of an exception.
int64_t SignedValue(SimBox& box, const char* key, int64_t fallback) {
    const auto text = box.Value(key);
    if (!text || text->empty()) {
        return fallback;
    }
    try {
        return std::stoll(*text);
    } catch (const std::exception&) {
        return fallback;
    }
}

// Unlike the readers of box values above, this falls back only when the key is absent; a key that
// is present but unreadable stops the construction.
uint64_t DescriptionNumber(const BoxDescription& description, const char* key, uint64_t fallback) {
    const auto text = description.Key(key);
    uint64_t value = fallback;
    if (text && !ParseNumber(*text, value)) {
        throw SimError("box [" + description.id + "] " + key + ": bad value \"" + *text + "\"");
    }
    return value;
}

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// The end is exclusive: with a size of 0xF00, one byte at 0xEFF passes and two bytes there throw.
// Callers pass a start taken from a 32-bit argument, so the 64-bit sum does not wrap.
void CheckRange(const char* what, uint64_t start, uint64_t length, uint64_t size) {
    if (length == 0 || start + length > size) {
        throw SimError(std::string(what) + " of " + Hex(size) + " bytes has no " + std::to_string(length) +
                       " bytes at " + Hex(start));
    }
}

// Fills at most two bytes but reports the whole buffer as moved. The two agree because the rows
// that use it have a length of 2, which the dispatcher enforces.
DiskAnswer Ack(const DiskCommand& command, uint8_t first, uint8_t second = kTag) {
    const size_t length = std::min<size_t>(2, command.data.size());
    const uint8_t reply[2] = {first, second};
    std::copy_n(reply, length, command.data.begin());
    return DiskAnswer::Moved(static_cast<uint32_t>(command.data.size()));
}

} // namespace

// The row functions and the CPU's fetch callback capture this, so the model must stay at its
// address: a copy would carry functions that still work on the first object.
IceBoxModel::IceBoxModel(const BoxDescription& description) : IcpBoxModel(description) {
    m_chipId = static_cast<uint16_t>(DescriptionNumber(description, "ChipId", 0));
    m_boardId = static_cast<uint32_t>(DescriptionNumber(description, "Pdid", 0));
    m_dataBase = static_cast<uint32_t>(DescriptionNumber(description, "DataBase", kDataBase));
    // The presence of the key selects the form of run control. An empty script is refused because
    // Status takes the last entry as its upper limit and so needs at least one.
    if (const auto script = description.Key("StatusScript")) {
        if (!ParseHexBytes(*script, m_statusScript) || m_statusScript.empty()) {
            throw SimError("box [" + description.id + "] StatusScript: bad value \"" + *script + "\"");
        }
    } else {
        const auto reset =
            static_cast<uint32_t>(DescriptionNumber(description, "ResetAddress", kCodeFlashBase));
        m_cpu.emplace(reset, [this](SimBox& box, uint32_t linear) { return FetchByte(box, linear); });
    }
    if (const auto raw = description.Key("RawStatus"); raw && !ParseFlag(*raw, m_rawStatus)) {
        throw SimError("box [" + description.id + "] RawStatus: bad value \"" + *raw + "\"");
    }
    // Must follow the reading of both keys. Without a script the size is 0, which passes.
    if (m_rawStatus && m_statusScript.size() % 2 != 0) {
        throw SimError("box [" + description.id + "] StatusScript: the raw form takes byte pairs");
    }
    // Comes last because it looks at m_cpu to decide which run control rows to install.
    AddRows();
}

// Decides in order: a code without a row goes to the base box or is refused, a wrong operation
// byte is an illegal request, and a block that does not fit its row is an invalid field. Only then
// does the row's function run.
DiskAnswer IceBoxModel::OnDiskCommand(SimBox& box, const DiskCommand& command) {
    const uint8_t code = command.Code();
    const auto row = m_rows.find(code);
    DiskAnswer answer;
    if (row == m_rows.end()) {
        // The commands the emulator shares with the in-circuit programming box are answered as
        // that box answers them; any other is unknown to an emulator, as a real one says.
        answer = std::find(kSharedCodes.begin(), kSharedCodes.end(), code) != kSharedCodes.end()
                     ? IcpBoxModel::OnDiskCommand(box, command)
                     : DiskAnswer::IllegalRequest();
    } else if (command.Operation() != kTag) {
        answer = DiskAnswer::IllegalRequest();
    } else {
        const Row& r = row->second;
        // A control row needs its exact length. A row of length 0 needs at least one byte, unless
        // it moves no data at all, when the length is not looked at.
        const bool lengthOk = r.length > 0 ? command.data.size() == static_cast<size_t>(r.length)
                                           : r.direction == ScsiDirection::None || !command.data.empty();
        // Bytes from the row's reserved index to the end must be zero. Row 0xC3 has 11 there, so
        // its nine parameter bytes 2-10 are free and byte 11 is the first one checked.
        const bool reservedOk = std::all_of(command.block.begin() + static_cast<std::ptrdiff_t>(r.reserved),
                                            command.block.end(), [](uint8_t b) { return b == 0; });
        const bool argumentOk = r.argument || Word(command) == 0;
        if (command.direction != r.direction || !lengthOk || !reservedOk || !argumentOk) {
            box.Note("refused: the block does not fit the command's row");
            answer = DiskAnswer::InvalidField();
        } else {
            // Row functions report a bad address or index by throwing SimError; here that becomes
            // a note and an invalid field answer. State changed before the throw is not put back.
            try {
                answer = r.answer(box, command);
            } catch (const SimError& problem) {
                box.Note(problem.what());
                answer = DiskAnswer::InvalidField();
            }
        }
    }
    // Read Echo answers for the command before it, whichever that was.
    if (box.Value("LastCode") != std::to_string(code)) {
        box.SetValue("LastCode", std::to_string(code));
    }
    return answer;
}

// Gives the CPU one byte by linear address, or nothing where no memory answers. With the default
// data base, 0x400010 is offset 0x10 of flash 3 and 0x1010 is target address 0x10; below 0x1000
// there is nothing.
std::optional<uint8_t> IceBoxModel::FetchByte(SimBox& box, uint32_t linear) const {
    uint8_t value = 0;
    try {
        if (linear >= m_dataBase) {
            FlashImage& flash = box.Flash(3);
            if (!flash.Fits(linear - m_dataBase, 1)) {
                return std::nullopt;
            }
            flash.Read(linear - m_dataBase, std::span<uint8_t>(&value, 1));
        } else if (linear >= kCodeFlashBase) {
            uint64_t offset = 0;
            TargetMemory(box, linear - kCodeFlashBase, 1, offset).Read(offset, std::span<uint8_t>(&value, 1));
        } else {
            return std::nullopt;
        }
    } catch (const SimError&) {
        return std::nullopt;
    }
    return value;
}

// With a CPU, reading the status is also what makes the program advance. With a script, RunStep is
// the index of the entry to report, and a negative or missing value means halted.
DiskAnswer IceBoxModel::Status(SimBox& box, const DiskCommand& command) {
    if (m_cpu) {
        const uint8_t status = m_cpu->ReadStatus(box);
        uint8_t reply[3] = {status, 0xB2, kTag};
        // Tested after ReadStatus, so a stop reached during this very read is already reported in
        // the raw form 00 00.
        if (m_rawStatus && IceCpu::InStopMode(box)) {
            reply[0] = 0x00;
            reply[1] = 0x00;
        }
        std::copy_n(reply, std::min<size_t>(3, command.data.size()), command.data.begin());
        return DiskAnswer::Moved(static_cast<uint32_t>(command.data.size()));
    }
    const int64_t step = SignedValue(box, "RunStep", -1);
    uint8_t first = 0x00;
    uint8_t second = 0xB2;
    if (step >= 0) {
        const size_t width = m_rawStatus ? 2 : 1;
        const size_t entries = m_statusScript.size() / width;
        // The index is limited to the last entry, even if the stored step lies past the end. In
        // the raw form an entry is two bytes: step 1 of a four-byte script starts at byte 2.
        const size_t at = std::min<size_t>(static_cast<size_t>(step), entries - 1) * width;
        first = m_statusScript[at];
        if (m_rawStatus) {
            second = m_statusScript[at + 1];
        }
        // The step stays on the last entry, which then repeats until another run command. A script
        // 81 81 14 answers 81, 81, 14, 14 and so on.
        if (static_cast<size_t>(step) + 1 < entries) {
            box.SetValue("RunStep", std::to_string(step + 1));
        }
    } else if (m_rawStatus) {
        second = 0xB2; // a halted chip's raw form
    }
    const uint8_t reply[3] = {first, second, kTag};
    std::copy_n(reply, std::min<size_t>(3, command.data.size()), command.data.begin());
    return DiskAnswer::Moved(static_cast<uint32_t>(command.data.size()));
}

// The helper lambdas build row functions and capture their parameters by value, since the
// functions outlive this call. The keys are kept as plain pointers, so they must be string
// literals.
void IceBoxModel::AddRows() {
    const auto in = ScsiDirection::In;
    const auto out = ScsiDirection::Out;
    const auto plain = [](uint8_t ack) {
        return [ack](SimBox&, const DiskCommand& command) { return Ack(command, ack); };
    };
    const auto keep = [](const char* key, uint8_t first, uint8_t second = kTag) {
        return [key, first, second](SimBox& box, const DiskCommand& command) {
            box.SetValue(key, std::to_string(Word(command)));
            return Ack(command, first, second);
        };
    };
    // Step 0 starts the script from its first entry and -1 puts the chip in the halted state,
    // matching how Status reads RunStep.
    const auto runState = [](int64_t step, uint8_t ack) {
        return [step, ack](SimBox& box, const DiskCommand& command) {
            box.SetValue("RunStep", std::to_string(step));
            return Ack(command, ack);
        };
    };
    // Keeps count block bytes from byte 2 as hex text. The count must be the row's reserved index
    // less 2, as with 9 and 11 for RomConfig, so that each byte accepted is also stored.
    const auto bytes = [](const char* key, size_t count, uint8_t ack) {
        return [key, count, ack](SimBox& box, const DiskCommand& command) {
            box.SetValue(key, HexBytes(command.block.subspan(2, count)));
            return Ack(command, ack);
        };
    };

    m_rows[0xAF] = {in, 2, 6, false, [](SimBox& box, const DiskCommand& command) {
                        box.SetValue("Online", "0");
                        return Ack(command, 0xBF);
                    }};
    // The chip id goes out most significant byte first: 0x1234 is answered as 12 34 BB.
    m_rows[0xAB] = {in, 3, 6, false, [this](SimBox&, const DiskCommand& command) {
                        const uint8_t reply[3] = {static_cast<uint8_t>(m_chipId >> 8),
                                                  static_cast<uint8_t>(m_chipId), 0xBB};
                        std::copy_n(reply, 3, command.data.begin());
                        return DiskAnswer::Moved(3);
                    }};
    // Shares the Online value with 0xAF, which sets it to 0; here it becomes the command's
    // argument.
    m_rows[0xAD] = {in, 2, 6, true, keep("Online", 0x5A, 0xBD)};
    if (m_cpu) {
        const auto cpu = [this](void (IceCpu::*operation)(SimBox&), uint8_t ack) {
            return [this, operation, ack](SimBox& box, const DiskCommand& command) {
                ((*m_cpu).*operation)(box);
                return Ack(command, ack);
            };
        };
        m_rows[0xA7] = {in, 2, 6, false, cpu(&IceCpu::ProgramReset, 0xB7)};
        m_rows[0xA8] = {in, 2, 6, false, cpu(&IceCpu::StopRun, 0xB8)};
        m_rows[0xA5] = {in, 2, 6, false, cpu(&IceCpu::FreeRun, 0xB5)};
        m_rows[0xA6] = {in, 2, 6, false, cpu(&IceCpu::StepRun, 0xB6)};
        m_rows[0xA9] = {in, 2, 6, false, cpu(&IceCpu::BreakRun, 0xB9)};
        m_rows[0xC6] = {in, 2, 6, false, cpu(&IceCpu::ClearTrace, 0xD6)};
        // Byte 2 is the comparator and bytes 3-6 its address, most significant first, the reverse
        // of Word. 02 00 00 12 34 sets comparator 2 to 0x1234. Bytes 7-9 may be set but are not
        // used.
        m_rows[0xC4] = {in, 2, 10, true, [this](SimBox& box, const DiskCommand& command) {
                            const auto b = command.block;
                            const uint32_t address =
                                uint32_t{b[3]} << 24 | uint32_t{b[4]} << 16 | uint32_t{b[5]} << 8 | b[6];
                            m_cpu->SetComparator(box, b[2], address);
                            return Ack(command, 0xD4);
                        }};
        m_rows[0xC5] = {in, 2, 4, true, [this](SimBox& box, const DiskCommand& command) {
                            m_cpu->EnableComparators(
                                box, static_cast<uint16_t>(command.block[2] | command.block[3] << 8));
                            return Ack(command, 0xD5);
                        }};
    } else {
        // The scripted form has no program to follow, so reset and stop halt the script, free run
        // and step both restart it, and the break, trace and comparator commands are only
        // acknowledged.
        m_rows[0xA7] = {in, 2, 6, false, runState(-1, 0xB7)};
        m_rows[0xA8] = {in, 2, 6, false, runState(-1, 0xB8)};
        m_rows[0xA5] = {in, 2, 6, false, runState(0, 0xB5)};
        m_rows[0xA6] = {in, 2, 6, false, runState(0, 0xB6)};
        m_rows[0xA9] = {in, 2, 6, false, plain(0xB9)};
        m_rows[0xC6] = {in, 2, 6, false, plain(0xD6)};
        m_rows[0xC4] = {in, 2, 10, true, plain(0xD4)};
        m_rows[0xC5] = {in, 2, 4, true, plain(0xD5)};
    }
    m_rows[0xA2] = {in, 3, 6, false,
                    [this](SimBox& box, const DiskCommand& command) { return Status(box, command); }};
    m_rows[0xC2] = {in, 2, 4, true, bytes("RamConfig", 2, 0xD2)};
    m_rows[0xC3] = {in, 2, 11, true, bytes("RomConfig", 9, 0xD3)};
    m_rows[0xC7] = {in, 2, 6, true, keep("Isck1", 0xD7)};
    m_rows[0xC8] = {in, 2, 6, true, keep("Isck", 0xD8)};
    m_rows[0xC9] = {in, 2, 6, false, [](SimBox& box, const DiskCommand& command) {
                        box.SetValue("Bypass", "1");
                        return Ack(command, 0xD9);
                    }};
    // The argument packs the address in its low 16 bits and the value in the next 8, so 34 02 5A
    // 00 writes 0x5A at 0x0234. The check comes before the write, so a refused poke changes
    // nothing.
    const auto poke = [](const char* name, uint64_t size, uint8_t ack) {
        return [name, size, ack](SimBox& box, const DiskCommand& command) {
            const uint32_t word = Word(command);
            if (word >> 24 != 0 || (word & 0xFFFF) >= size) {
                throw SimError(std::string(name) + ": no byte at " + Hex(word & 0xFFFF));
            }
            const uint8_t value = static_cast<uint8_t>(word >> 16);
            box.Image(name, size).Write(word & 0xFFFF, std::span<const uint8_t>(&value, 1));
            return Ack(command, ack);
        };
    };
    m_rows[0xA0] = {in, 2, 6, true, poke("ram", kRamSize, 0xB0)};
    m_rows[0xA3] = {in, 2, 6, true, poke("sfr", kSfrSize, 0xB3)};
    m_rows[0xA1] = {in, 0, 6, true, [](SimBox& box, const DiskCommand& command) {
                        CheckRange("RAM", Word(command), command.data.size(), kRamSize);
                        box.Image("ram", kRamSize).Read(Word(command), command.data);
                        return DiskAnswer::Moved(static_cast<uint32_t>(command.data.size()));
                    }};
    m_rows[0xA4] = {in, 0, 6, true, [this](SimBox& box, const DiskCommand& command) {
                        const uint64_t start = Word(command);
                        CheckRange("SFR", start, command.data.size(), kSfrSize);
                        box.Image("sfr", kSfrSize).Read(start, command.data);
                        // The board ID registers read the product-device id.
                        for (uint64_t i = 0; i < 4; ++i) {
                            const uint64_t at = kBoardIdAt + i;
                            // The read may cover only some of the four registers. With an id of
                            // 0x12345678, one byte read at 0xD2 takes only the third step and
                            // gives 0x34. These bytes replace whatever the image holds there.
                            if (at >= start && at < start + command.data.size()) {
                                command.data[at - start] = static_cast<uint8_t>(m_boardId >> (8 * i));
                            }
                        }
                        return DiskAnswer::Moved(static_cast<uint32_t>(command.data.size()));
                    }};
    const auto readCode = [this](SimBox& box, const DiskCommand& command) {
        uint64_t offset = 0;
        // TargetMemory picks the memory and fills offset with the place inside it. This works in
        // one expression because, since C++17, the object of a member call is evaluated before the
        // arguments.
        TargetMemory(box, Word(command), command.data.size(), offset).Read(offset, command.data);
        return DiskAnswer::Moved(static_cast<uint32_t>(command.data.size()));
    };
    m_rows[0xCA] = {in, 0, 6, true, readCode};
    m_rows[0xCD] = {in, 0, 6, true, readCode};
    m_rows[0xCC] = {out, 0, 6, true, [this](SimBox& box, const DiskCommand& command) {
                        uint64_t offset = 0;
                        const uint32_t address = Word(command) & ~kFastDownloadBit;
                        TargetMemory(box, address, command.data.size(), offset).Program(offset, command.data);
                        return DiskAnswer::Moved(static_cast<uint32_t>(command.data.size()));
                    }};
    m_rows[0xCE] = {in, 2, 6, true, [this](SimBox& box, const DiskCommand& command) {
                        // Any address inside a page erases the whole page: 0x3FF is rounded down
                        // to 0x200.
                        const uint32_t page = Word(command) / kPageSize * kPageSize;
                        uint64_t offset = 0;
                        FlashImage& memory = TargetMemory(box, page, 1, offset);
                        // The offset inside the chosen memory is rounded as well, since it can
                        // differ from the address. The length is cut at the end of the memory, so
                        // a short last page does not run past it.
                        const uint64_t start = offset / kPageSize * kPageSize;
                        memory.Erase(start, std::min(kPageSize, memory.Size() - start));
                        return Ack(command, 0xDE);
                    }};
    m_rows[0xCF] = {in, 2, 6, false, [this](SimBox& box, const DiskCommand& command) {
                        // The whole target chip, as the in-circuit programming box's 0xE9 erases it.
                        std::array<uint8_t, 16> block{};
                        std::copy(command.block.begin(), command.block.end(), block.begin());
                        block[1] = 0xE9;
                        // The base class is called by name because this class's own dispatcher
                        // would refuse 0xE9 as unknown. The local block has to live until that
                        // call returns.
                        const DiskCommand erase{block, command.direction, command.data};
                        const DiskAnswer answer = IcpBoxModel::OnDiskCommand(box, erase);
                        // A refusal by the base box is passed on unchanged; only a successful
                        // erase is acknowledged with 0xDF.
                        if (answer.scsiStatus != 0) {
                            return answer;
                        }
                        return Ack(command, 0xDF);
                    }};
    // Answers the previous code plus 0x10, cut to a byte: after 0xA2 it gives B2 DB. With nothing
    // recorded the first byte is 0x10.
    m_rows[0xCB] = {in, 2, 6, false, [](SimBox& box, const DiskCommand& command) {
                        const uint64_t previous = Number(box, "LastCode", 0);
                        return Ack(command, static_cast<uint8_t>(previous + 0x10), 0xDB);
                    }};
    m_rows[0xE0] = {out, 0, 6, true, [](SimBox& box, const DiskCommand& command) {
                        const uint64_t offset = Word(command);
                        CheckRange("the firmware buffer", offset, command.data.size(), kFirmwareBufferSize);
                        box.Image("icefw", kFirmwareBufferSize).Write(offset, command.data);
                        const uint64_t end = offset + command.data.size();
                        // Keeps the highest end written, so blocks may arrive in any order. 0x200
                        // bytes at 0x400 make the length 0x600, and a later write lower down
                        // leaves it there.
                        if (end > Number(box, "IceFirmwareLength", 0)) {
                            box.SetValue("IceFirmwareLength", std::to_string(end));
                        }
                        return DiskAnswer::Moved(static_cast<uint32_t>(command.data.size()));
                    }};
    m_rows[0xE1] = {in, 0, 6, true, [](SimBox& box, const DiskCommand& command) {
                        const uint64_t offset = Word(command);
                        CheckRange("the firmware buffer", offset, command.data.size(), kFirmwareBufferSize);
                        box.Image("icefw", kFirmwareBufferSize).Read(offset, command.data);
                        return DiskAnswer::Moved(static_cast<uint32_t>(command.data.size()));
                    }};
    m_rows[0xE2] = {ScsiDirection::None, 0, 6, false, [](SimBox& box, const DiskCommand&) {
                        // The length comes from 0xE0's checked writes, so it stays within the
                        // buffer size.
                        const uint64_t length = Number(box, "IceFirmwareLength", 0);
                        std::vector<uint8_t> image(length);
                        box.Image("icefw", kFirmwareBufferSize).Read(0, image);
                        box.WriteBlob("firmware", image);
                        // The version is the first four of the image's last twelve bytes, most
                        // significant first. In an image of 1536 bytes it sits at 1524, and 01 02
                        // 00 05 is stored as 16908293.
                        if (length >= 12) {
                            const uint8_t* v = image.data() + length - 12;
                            box.SetValue("Version",
                                         std::to_string(uint32_t{v[0]} << 24 | uint32_t{v[1]} << 16 |
                                                        uint32_t{v[2]} << 8 | v[3]));
                        } else {
                            box.Note("the firmware image is too short to carry a version");
                        }
                        box.Drop();
                        return DiskAnswer::Moved(0);
                    }};
    // Returns the argument in the byte order it came in: 11 22 33 44 is answered as 11 22 33 44
    // F3.
    m_rows[0xE3] = {in, 5, 6, true, [](SimBox&, const DiskCommand& command) {
                        const uint32_t value = Word(command);
                        for (int i = 0; i < 4; ++i) {
                            command.data[i] = static_cast<uint8_t>(value >> (8 * i));
                        }
                        command.data[4] = 0xF3;
                        return DiskAnswer::Moved(5);
                    }};
}

} // namespace sim
