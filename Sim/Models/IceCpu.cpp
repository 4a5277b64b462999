/*
 * Follows a target program just far enough to produce the emulator's statuses: it obeys the jump,
 * break, stop and idle opcodes and steps over any other byte as a one-byte instruction. Nothing
 * runs by itself; a free run only marks the CPU as started, and each status read then executes up
 * to four instructions. The state, PC, registers and comparators are box values and the bank is an
 * SFR byte, so the methods work together through the box and not through members. A halt stores
 * the status that later reads repeat.
 */
#include "Sim/Models/IceCpu.h"

#include "Sim/FlashImage.h"
#include "Sim/SimError.h"
#include "Sim/SimValueText.h"

#include <algorithm>
#include <array>
#include <string>

namespace sim {

namespace {

constexpr uint64_t kSfrSize = 0x100;
constexpr uint64_t kBankRegister = 0x8C;
constexpr uint64_t kRegisterCode = 0xF6;
constexpr uint64_t kRegisterValue = 0xF7;
// The snapshot is seven bytes, so it fills 0xF9 to 0xFF, the very end of the SFR image.
constexpr uint64_t kSnapshot = 0xF9;
constexpr size_t kInstructionsPerStatus = 4;

constexpr uint8_t kHalted = 0x00;
constexpr uint8_t kRunning = 0x81;
constexpr uint8_t kIdle = 0x8E;
constexpr uint8_t kStop = 0x8F;
constexpr uint8_t kStepDone = 0x0A;
constexpr uint8_t kSoftwareBreak = 0x14;
constexpr uint8_t kReservedRegion = 0x08;

constexpr uint64_t kTraceBytes = IceCpu::kTraceRecords * IceCpu::kTraceRecordSize;

// The registers besides the PC, in the order A X Y P S.
constexpr size_t kA = 0, kX = 1, kY = 2, kP = 3, kS = 4;

uint64_t Number(SimBox& box, const std::string& key, uint64_t fallback) {
    const auto text = box.Value(key);
    uint64_t value = 0;
    return text && ParseNumber(*text, value) ? value : fallback;
}

void SetNumber(SimBox& box, const std::string& key, uint64_t value) {
    box.SetValue(key, std::to_string(value));
}

// A missing value, bad hex or a count other than five gives the defaults: all zero but S, which is
// 0xFF.
std::array<uint8_t, 5> Registers(SimBox& box) {
    std::array<uint8_t, 5> registers{0, 0, 0, 0, 0xFF};
    std::vector<uint8_t> bytes;
    if (const auto text = box.Value("Registers"); text && ParseHexBytes(*text, bytes) && bytes.size() == 5) {
        std::copy(bytes.begin(), bytes.end(), registers.begin());
    }
    return registers;
}

void SetRegisters(SimBox& box, const std::array<uint8_t, 5>& registers) {
    box.SetValue("Registers", HexBytes(registers));
}

uint8_t SfrByte(SimBox& box, uint64_t address) {
    uint8_t value = 0;
    box.Image("sfr", kSfrSize).Read(address, std::span<uint8_t>(&value, 1));
    return value;
}

void SetSfrByte(SimBox& box, uint64_t address, uint8_t value) {
    box.Image("sfr", kSfrSize).Write(address, std::span<const uint8_t>(&value, 1));
}

// One of halt, start, run, idle and stop; a box that has never run counts as halted.
std::string State(SimBox& box) {
    return box.Value("Cpu").value_or("halt");
}

} // namespace

IceCpu::IceCpu(uint32_t resetAddress, Fetch fetch)
    : m_resetAddress(resetAddress), m_fetch(std::move(fetch)) {}

// The bank is the top byte and the PC the low 16 bits: bank 0x02 and PC 0x1234 make 0x021234.
uint32_t IceCpu::Linear(SimBox& box) {
    return uint32_t{SfrByte(box, kBankRegister)} << 16 | static_cast<uint32_t>(Number(box, "Pc", 0) & 0xFFFF);
}

void IceCpu::Halt(SimBox& box, uint8_t status) {
    box.SetValue("Cpu", "halt");
    SetNumber(box, "CpuStatus", status);
}

void IceCpu::ProgramReset(SimBox& box) {
    SetNumber(box, "Pc", m_resetAddress & 0xFFFF);
    SetSfrByte(box, kBankRegister, static_cast<uint8_t>(m_resetAddress >> 16));
    Halt(box, kHalted);
}

void IceCpu::FreeRun(SimBox& box) {
    // The first instruction leaves the address a comparator may have stopped at.
    box.SetValue("Cpu", "start");
}

void IceCpu::StepRun(SimBox& box) {
    switch (Execute(box, false)) {
    case Outcome::Next:
        Halt(box, kStepDone);
        break;
    case Outcome::Idle:
        box.SetValue("Cpu", "idle");
        break;
    case Outcome::Stop:
        box.SetValue("Cpu", "stop");
        break;
    // Execute has already halted with the reason, which the step-done status must not overwrite.
    case Outcome::Break:
        break;
    }
}

void IceCpu::StopRun(SimBox& box) {
    Halt(box, kHalted);
}

void IceCpu::BreakRun(SimBox& box) {
    // A CPU that is already halted keeps its status, such as 0x0A after a step, while its
    // registers are read or set. A running one is halted before the code is looked at, so even an
    // unknown code stops it.
    if (State(box) != "halt") {
        Halt(box, kHalted);
    }
    auto registers = Registers(box);
    const uint8_t code = SfrByte(box, kRegisterCode);
    const uint8_t value = SfrByte(box, kRegisterValue);
    const uint32_t pc = static_cast<uint32_t>(Number(box, "Pc", 0) & 0xFFFF);
    switch (code) {
    case 0x00: {
        const std::array<uint8_t, 7> snapshot{static_cast<uint8_t>(pc),
                                              static_cast<uint8_t>(pc >> 8),
                                              registers[kA],
                                              registers[kX],
                                              registers[kY],
                                              registers[kP],
                                              registers[kS]};
        box.Image("sfr", kSfrSize).Write(kSnapshot, snapshot);
        return;
    }
    // The PC takes its high byte from the next SFR, 0xF8. It is stored apart from the other
    // registers, hence the return.
    case 0xA0:
        SetNumber(box, "Pc", value | uint32_t{SfrByte(box, kRegisterValue + 1)} << 8);
        return;
    case 0xA2:
        registers[kA] = value;
        break;
    case 0xA3:
        registers[kX] = value;
        break;
    case 0xA4:
        registers[kY] = value;
        break;
    // The codes do not follow the array order: 0xA5 is S and 0xA6 is P, though P comes first in
    // the array.
    case 0xA5:
        registers[kS] = value;
        break;
    case 0xA6:
        registers[kP] = value;
        break;
    default:
        throw SimError("Break Run: no register has the code " + std::to_string(code) + " (SFR 0xF6)");
    }
    SetRegisters(box, registers);
}

void IceCpu::SetComparator(SimBox& box, uint32_t index, uint32_t address) {
    if (index >= kComparators) {
        throw SimError("Set Breakpoint: there is no comparator " + std::to_string(index));
    }
    // Cut to 24 bits, the width of the linear address it is compared with.
    SetNumber(box, "Comparator" + std::to_string(index), address & 0xFFFFFF);
}

void IceCpu::EnableComparators(SimBox& box, uint16_t mask) {
    SetNumber(box, "Comparators", mask);
}

void IceCpu::ClearTrace(SimBox& box) {
    std::vector<uint8_t> empty(kTraceBytes, 0);
    for (size_t i = 0; i < kTraceBytes; i += kTraceRecordSize) {
        empty[i] = 0x80;
    }
    box.Image("trace", kTraceBytes).Write(0, empty);
    box.SetValue("TraceReady", "1");
}

void IceCpu::PushTrace(SimBox& box, uint32_t linear) {
    if (box.Value("TraceReady") != "1") {
        ClearTrace(box);
    }
    FlashImage& image = box.Image("trace", kTraceBytes);
    std::vector<uint8_t> trace(kTraceBytes);
    image.Read(0, trace);
    // Drops the oldest record by moving the others forward, which leaves the newest at the end:
    // bank with its top bit cleared, then the PC. 0x821234 is stored as 02 12 34.
    std::copy(trace.begin() + kTraceRecordSize, trace.end(), trace.begin());
    trace[kTraceBytes - 3] = static_cast<uint8_t>((linear >> 16) & 0x7F);
    trace[kTraceBytes - 2] = static_cast<uint8_t>(linear >> 8);
    trace[kTraceBytes - 1] = static_cast<uint8_t>(linear);
    image.Write(0, trace);
}

// Executes one instruction at the current address. On Break the CPU is already halted and the PC
// still points at the instruction; on the other outcomes the PC has moved on and the caller sets
// the state.
IceCpu::Outcome IceCpu::Execute(SimBox& box, bool checkComparators) {
    const uint32_t linear = Linear(box);
    if (checkComparators) {
        const uint64_t enabled = Number(box, "Comparators", 0);
        for (uint32_t n = 0; n < kComparators; ++n) {
            // An enabled comparator that was never set reads as all ones in 64 bits, which no
            // 32-bit address equals. The lowest matching number wins: 2 reports 0x12, and 4 or
            // above reports 0x15.
            if ((enabled >> n & 1) != 0 && Number(box, "Comparator" + std::to_string(n), ~0ull) == linear) {
                Halt(box, static_cast<uint8_t>(n < 4 ? 0x10 | n : 0x15));
                return Outcome::Break;
            }
        }
    }
    const auto opcode = m_fetch(box, linear);
    if (!opcode) {
        Halt(box, kReservedRegion);
        return Outcome::Break;
    }
    // Recorded before decoding, so a software break appears in the trace too, but an address
    // without memory does not.
    PushTrace(box, linear);
    const uint32_t pc = linear & 0xFFFF;
    // The PC wraps inside its bank: after 0xFFFF comes 0x0000, and the bank byte is left alone.
    uint32_t next = (pc + 1) & 0xFFFF;
    Outcome outcome = Outcome::Next;
    switch (*opcode) {
    case 0x00:
        Halt(box, kSoftwareBreak);
        return Outcome::Break;
    case 0x4C: {
        const auto low = m_fetch(box, (linear & 0xFF0000) | ((pc + 1) & 0xFFFF));
        const auto high = m_fetch(box, (linear & 0xFF0000) | ((pc + 2) & 0xFFFF));
        if (!low || !high) {
            Halt(box, kReservedRegion);
            return Outcome::Break;
        }
        // The operand is low byte first and replaces only the PC: 4C 00 20 continues at 0x2000 of
        // the same bank.
        next = *low | uint32_t{*high} << 8;
        break;
    }
    case 0xDB:
        outcome = Outcome::Stop;
        break;
    case 0xCB:
        outcome = Outcome::Idle;
        break;
    default:
        break;
    }
    SetNumber(box, "Pc", next);
    return outcome;
}

uint8_t IceCpu::ReadStatus(SimBox& box) {
    const std::string state = State(box);
    if (state == "halt") {
        return static_cast<uint8_t>(Number(box, "CpuStatus", kHalted));
    }
    if (state == "idle") {
        return kIdle;
    }
    if (state == "stop") {
        return kStop;
    }
    for (size_t i = 0; i < kInstructionsPerStatus; ++i) {
        // Only the first instruction after a free run skips the comparators; otherwise a run
        // resumed at a breakpoint would halt there again at once.
        switch (Execute(box, state != "start" || i > 0)) {
        case Outcome::Next:
            break;
        case Outcome::Break:
            return static_cast<uint8_t>(Number(box, "CpuStatus", kHalted));
        case Outcome::Idle:
            box.SetValue("Cpu", "idle");
            return kIdle;
        case Outcome::Stop:
            box.SetValue("Cpu", "stop");
            return kStop;
        }
    }
    // Replaces start, so that the next read checks the comparators from its first instruction.
    box.SetValue("Cpu", "run");
    return kRunning;
}

bool IceCpu::InStopMode(SimBox& box) {
    return State(box) == "stop";
}

} // namespace sim
