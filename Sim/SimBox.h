// One attached simulated box as a host (one per process and folder) sees it: its description,
// its model, its shared state and the framework's part of every command (log, faults, unplug).
//
// The first group of members is for models, callable only while the model answers a command
// (the box's state is held then; elsewhere they throw SimError). The second group is for the
// transports and the host.
#pragma once

#include "Platform/DeviceOwnerLock.h"

#include "Platform/Hid/HidDevice.h"
#include "Platform/Scsi/ScsiDevice.h"
#include "Platform/Usb/UsbDevice.h"
#include "Sim/BoxDescription.h"
#include "Sim/BoxState.h"
#include "Sim/IBoxModel.h"

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class CommandLog;

// What the host can tell of a box without asking it anything (tests read it).
struct BoxStatus {
    bool present = false;
    uint64_t awayFor = 0; // while away: enumerations it still misses, 0 for "until plugged in"
    uint64_t generation = 0;
    uint64_t received = 0; // command blocks received in all
};

class SimBox {
public:
    // `place`: the box's place in the description, from 0; `stateWait`: the longest a command waits
    // for the box's state while another process holds it.
    SimBox(const std::string& simulationFolder, BoxDescription description, std::unique_ptr<IBoxModel> model,
           std::shared_ptr<CommandLog> log, size_t place = 0,
           std::chrono::milliseconds stateWait = BoxState::kDefaultWait);
    ~SimBox();
    SimBox(const SimBox&) = delete;
    SimBox& operator=(const SimBox&) = delete;

    const BoxDescription& Description() const { return m_description; }
    const std::string& Id() const { return m_description.id; }

    // ---- for models, while answering a command ----

    // FlashN of the description as an image "flashN" of its configured size; throws when
    // the description gives no such flash.
    FlashImage& Flash(int index);
    // Any other image of fixed size ("<name>.bin" in the state folder).
    FlashImage& Image(std::string_view name, uint64_t size);
    // Whole-file state ("<name>.bin"; empty when never written), e.g. a stored firmware image.
    std::vector<uint8_t> ReadBlob(std::string_view name);
    void WriteBlob(std::string_view name, std::span<const uint8_t> bytes);
    // Small values of the model ("values.ini"); committed when the command ends well.
    std::optional<std::string> Value(std::string_view key);
    void SetValue(std::string_view key, std::string_view value);
    // The box's generation, bumped whenever it leaves the bus (a drop, an unplug).
    uint64_t Generation() const;
    // The fault rule applied to this command (any kind), or null.
    const FaultRule* CurrentFault() const;
    // How many times this command's code has been received, this one included.
    uint64_t Occurrence() const;
    // A line of the model's own in the command log.
    void Note(std::string_view text);
    // The box leaves the bus after this command (a reset): every open handle is dead and the
    // box shows again at the next enumeration.
    void Drop();
    // The box is unplugged after this command: open handles die and it stays away for
    // `enumerations` enumerations (0: until plugged in again).
    void Unplug(uint64_t enumerations);
    uint32_t MaxTransfer() const { return m_description.maxTransfer; }

    // ---- for the transports and the host ----

    // The box as the disk bus lists it, or nothing while it is away (an enumeration that misses
    // it counts towards its return). The path carries the generation, so a handle or a listing
    // from before a drop or unplug opens nothing.
    std::optional<platform::ScsiDeviceInfo> EnumerateDisk();
    // Whether a disk handle of that generation may be opened now; the reason when not.
    bool CanOpen(uint64_t generation, std::string& error);
    // Holds the box for this process while a device of it is open (one box, one process); null
    // with the reason, "Already other process access: ...", when another process has it open.
    // Asked before the state: a box another process holds is refused without waiting for it.
    std::shared_ptr<platform::DeviceOwnerLock> ClaimForProcess(std::string& error);

    // The file whose presence keeps the reply of a command a `hold` rule names.
    std::string HeldPath() const;
    // One command block from an open handle of that generation: the log line, the fault
    // rules, then the model. The request checks (direction, transfer limit) are the caller's.
    platform::ScsiResult ExecuteDisk(uint64_t generation, std::span<const uint8_t, 16> block,
                                     platform::ScsiDirection direction, std::span<uint8_t> data);
    // The box as the HID bus lists it, or nothing while it is away (counted as for disks).
    std::optional<platform::HidDeviceInfo> EnumerateHid();
    // Whether a handle of that generation (disk or HID) may be opened now; the reason when not.
    bool CanOpenHid(uint64_t generation, std::string& error);
    // One report from an open HID handle of that generation: the fault rules, the model, the log
    // line. Input takes the oldest report the box has sent (a read that finds none times out).
    platform::HidResult ExecuteHid(uint64_t generation, HidSession& session, HidReportKind kind,
                                   std::span<uint8_t> data);

    // The box as the bulk bus lists it (the HID face's ids, node "simusb:<id>@<generation>"), or
    // nothing while it is away.
    std::optional<platform::UsbDeviceInfo> EnumerateBulk();
    // One bulk transfer from an open handle of that generation (endpoint bit 7: IN): the log line,
    // the fault rules, then the model. The bytes moved, or a negative errno with the reason in
    // `error`.
    int ExecuteBulk(uint64_t generation, int endpoint, std::span<uint8_t> data, std::string& error);
    // Plugs the box in again (at once), or pulls it out for `enumerations` enumerations (0: until
    // plugged in again); for tests and tools. False with the reason when the state cannot be used.
    bool PlugIn(std::string* error = nullptr);
    bool PullOut(uint64_t enumerations, std::string* error = nullptr);
    std::optional<BoxStatus> Status(std::string* error = nullptr);

    // The USB bus and device number of the box's HID and bulk faces (one pair for both): bus 1,
    // device 2 + its place in the description.
    static int UsbBusNumber() { return 1; }
    int UsbDeviceAddress() const { return static_cast<int>(m_place) + 2; }

    static std::string DiskPath(std::string_view id, uint64_t generation);
    // "simhid:<id>@<generation>", and its split.
    static std::string HidPath(std::string_view id, uint64_t generation);
    static bool ParseHidPath(std::string_view path, std::string& id, uint64_t& generation);
    static std::string BulkPath(std::string_view id, uint64_t generation);
    // Splits "sim:<id>@<generation>"; false for anything else.
    static bool ParseDiskPath(std::string_view path, std::string& id, uint64_t& generation);
    // Splits "simusb:<id>@<generation>"; false for anything else.
    static bool ParseBulkPath(std::string_view path, std::string& id, uint64_t& generation);

private:
    class CommandScope;
    class HoldAfterCommand;
    void RequireCommand() const;
    const FaultRule* FindFault(uint8_t code, uint64_t ofCode, uint64_t all) const;
    // Counts one enumeration of a box that is away; true while it is present.
    bool CountEnumeration();
    // The path of one face of the box ("sim:", "simhid:", "simusb:").
    using FacePath = std::string (*)(std::string_view id, uint64_t generation);
    // The HID or bulk face as its bus lists it, the face's path in it; nothing while away.
    template <typename Info> std::optional<Info> ListUsbFace(Info info, FacePath path);
    // Whether a handle of that generation of the face may be opened now; the reason when not.
    bool CanOpenFace(FacePath path, uint64_t generation, std::string& error);
    // Whether handles of that generation still reach the box (the state is held).
    bool IsCurrent(uint64_t generation) const;
    // Off the bus for `enumerations` enumerations: every open handle is dead.
    void LeaveBus(uint64_t enumerations);
    // The reason a state that cannot be used gives, naming the box.
    std::string Trouble(const std::exception& problem) const;

    BoxDescription m_description;
    std::unique_ptr<IBoxModel> m_model;
    std::shared_ptr<CommandLog> m_log;
    size_t m_place = 0;
    BoxState m_state;
    // Set only while a command is being answered (the state is held then).
    bool m_inCommand = false;
    const FaultRule* m_currentFault = nullptr;
    uint64_t m_occurrence = 0;
};

} // namespace sim
