/*
 * Answers the disk commands of a simulated box for the framework's tests, choosing the action by
 * the command's code. The model itself keeps only the firmware bytes from its description; flash,
 * blobs and values are reached through the SimBox passed with each command, so they outlive the
 * model object. Data moves through the command's own buffer, and the answer returned tells how
 * many bytes were moved or why the command was refused. An exception leaves the handler as a
 * failed request.
 */
#include "TestDiskModel.h"

#include "Sim/ModelRegistry.h"
#include "Sim/SimBox.h"
#include "Sim/SimError.h"

#include <algorithm>

namespace simtest {

using platform::ScsiDirection;
using sim::DiskAnswer;

// Registers the class under the name that a description gives as Kind.
FLASHPRESS_SIM_MODEL("testdisk", TestDiskModel);

TestDiskModel::TestDiskModel(const sim::BoxDescription& description) : m_firmware(description.firmware) {}

DiskAnswer TestDiskModel::OnDiskCommand(sim::SimBox& box, const sim::DiskCommand& command) {
    const auto size = static_cast<uint32_t>(command.data.size());
    switch (command.Code()) {
    case 0x22: {
        std::array<uint8_t, 16> reply{0x06, 0x22};
        // Two of the sixteen reply bytes are taken, so at most 14 firmware bytes are copied; a
        // shorter version leaves zeros behind it.
        std::copy_n(m_firmware.begin(), std::min<size_t>(m_firmware.size(), 14), reply.begin() + 2);
        const size_t length = std::min(command.data.size(), reply.size());
        std::copy_n(reply.begin(), length, command.data.begin());
        return DiskAnswer::Moved(static_cast<uint32_t>(length));
    }
    case 0x27:
        box.Flash(1).EraseAll();
        return {};
    case 0x30: {
        auto& flash = box.Flash(1);
        // The whole range is checked before the flash is touched, so a transfer that crosses the
        // end moves nothing.
        if (!flash.Fits(command.Argument(), size)) {
            return DiskAnswer::InvalidField();
        }
        flash.Read(command.Argument(), command.data);
        // The fault is null when none applies to this command. Only the bytes in the reply are
        // inverted; the flash keeps its content, so a later read without the fault is right again.
        if (const auto* fault = box.CurrentFault(); fault != nullptr && fault->word == "invert") {
            for (auto& byte : command.data) {
                byte = static_cast<uint8_t>(~byte);
            }
        }
        return DiskAnswer::Moved(size);
    }
    case 0x32:
    case 0x33: {
        auto& flash = box.Flash(1);
        if (!flash.Fits(command.Argument(), size)) {
            return DiskAnswer::InvalidField();
        }
        // Both codes share the range check and differ only here: Program can clear bits only,
        // while Write replaces the bytes without an erase.
        if (command.Code() == 0x32) {
            flash.Program(command.Argument(), command.data);
        } else {
            flash.Write(command.Argument(), command.data);
        }
        return DiskAnswer::Moved(size);
    }
    case 0x50:
        box.WriteBlob("stored", command.data);
        return DiskAnswer::Moved(size);
    case 0x51: {
        const auto stored = box.ReadBlob("stored");
        // The shorter of the two lengths is moved and reported: four stored bytes answer an
        // eight-byte read with Moved(4).
        const size_t length = std::min(stored.size(), command.data.size());
        std::copy_n(stored.begin(), length, command.data.begin());
        return DiskAnswer::Moved(static_cast<uint32_t>(length));
    }
    case 0x52:
        box.SetValue("Greeting", std::string(command.data.begin(), command.data.end()));
        return DiskAnswer::Moved(size);
    case 0x53: {
        // A value that was not set reads as an empty text, which gives a good answer with 0 bytes
        // moved.
        const std::string greeting = box.Value("Greeting").value_or("");
        const size_t length = std::min(greeting.size(), command.data.size());
        std::copy_n(greeting.begin(), length, command.data.begin());
        return DiskAnswer::Moved(static_cast<uint32_t>(length));
    }
    case 0x38:
        box.Drop();
        return {};
    case 0x39:
        box.Unplug(command.Argument());
        return {};
    case 0x5E:
        box.Note("hello");
        return {};
    case 0x5F:
        // The value is changed before the throw so that there is something the host has to
        // discard.
        box.SetValue("Greeting", "lost");
        throw sim::SimError("the test model gave up");
    default:
        return DiskAnswer::IllegalRequest();
    }
}

} // namespace simtest
