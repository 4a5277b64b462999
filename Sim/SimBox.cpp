/*
 * Carries out SCSI, bulk USB and HID requests on a simulated box and answers its enumeration and
 * opening. A request takes the state's hold, checks that its generation is still the box's, counts
 * the command and looks for a fault rule, which may end it there. Otherwise the model runs inside
 * a CommandScope, the only span in which it may use the box, and the state is committed. A path
 * carries the generation it was made at, so a reset or an unplug makes it useless. Exceptions
 * caught in these calls come back as errors of the transport.
 */
#include "Sim/SimBox.h"

#include "Sim/BulkTransfer.h"
#include "Sim/CommandLog.h"
#include "Sim/SimError.h"

#include "Platform/StopSource.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

using platform::ScsiDirection;
using platform::ScsiResult;

// The SCSI status BUSY: the request got through, but the device could not take the command.
constexpr uint8_t kStatusBusy = 0x08;

const char* DirectionName(ScsiDirection direction) {
    switch (direction) {
    case ScsiDirection::In:
        return "in";
    case ScsiDirection::Out:
        return "out";
    case ScsiDirection::None:
        break;
    }
    return "none";
}

ScsiResult Failed(int error, std::string text) {
    ScsiResult result;
    result.systemError = error;
    result.errorText = std::move(text);
    return result;
}

// Two upper-case hex digits, so 10 becomes 0x0A.
std::string CodeText(uint8_t code) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", code);
    return text;
}

} // namespace

// Marks the span in which models may use the box.
class SimBox::CommandScope {
public:
    CommandScope(SimBox& box, const FaultRule* fault, uint64_t occurrence) : m_box(box) {
        m_box.m_inCommand = true;
        m_box.m_currentFault = fault;
        m_box.m_occurrence = occurrence;
    }
    // Runs when the model throws as well, so the box is closed to it again and the fault pointer
    // does not outlast the command.
    ~CommandScope() {
        m_box.m_inCommand = false;
        m_box.m_currentFault = nullptr;
        m_box.m_occurrence = 0;
    }
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

private:
    SimBox& m_box;
};

namespace {

// Makes the held file and waits while it is there, at most `ms`; the box removes it when the time
// runs out. Nothing here may throw: it runs in a destructor.
void WaitWhileHeld(const std::string& path, uint64_t ms) {
    // O_EXCL makes the open fail when the file is already there: then there is no wait, and a file
    // that belongs to another wait is not removed by this one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    ::close(fd);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    struct stat status {};
    // A failing lstat ends the loop, so removing the file from outside lets the box go before its
    // time.
    while (::lstat(path.c_str(), &status) == 0) {
        // The host gave up (the process is stopping, as a closing window asks): the box lets go
        // as when its time runs out.
        if (std::chrono::steady_clock::now() >= deadline || platform::StopSource::Process().Requested()) {
            ::unlink(path.c_str());
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

// Declared before the state's hold in a transport's call, so that a `hold` rule's wait starts
// once the state is let go: the host is then between commands as far as anyone else can see,
// and another process may enumerate the box and be refused it, never kept waiting for its state.
class SimBox::HoldAfterCommand {
public:
    explicit HoldAfterCommand(const SimBox& box) : m_box(box) {}
    ~HoldAfterCommand() {
        if (m_rule != nullptr) {
            Wait();
        }
    }
    HoldAfterCommand(const HoldAfterCommand&) = delete;
    HoldAfterCommand& operator=(const HoldAfterCommand&) = delete;

    // The rule is kept by pointer; FindFault takes it from the box's description, which does not
    // change during the call. With another kind of fault, or none, the destructor does not wait.
    void Note(const FaultRule* fault) {
        if (fault != nullptr && fault->kind == FaultKind::Hold) {
            m_rule = fault;
        }
    }

private:
    void Wait() const { WaitWhileHeld(m_box.HeldPath(), m_rule->amount); }

    const SimBox& m_box;
    const FaultRule* m_rule = nullptr;
};

// m_state is built from m_description and not from the parameter, which has been moved from by
// then; this needs m_description to be declared before m_state in the class.
SimBox::SimBox(const std::string& simulationFolder, BoxDescription description,
               std::unique_ptr<IBoxModel> model, std::shared_ptr<CommandLog> log, size_t place,
               std::chrono::milliseconds stateWait)
    : m_description(std::move(description)), m_model(std::move(model)), m_log(std::move(log)), m_place(place),
      m_state(simulationFolder + "/state/" + m_description.id, m_description.present, stateWait) {}

SimBox::~SimBox() = default;

// The methods a model calls start with this. The scopes are opened only while the state's hold is
// taken, so a model that uses the box at another time gets a SimError instead of touching the
// state without the hold.
void SimBox::RequireCommand() const {
    if (!m_inCommand) {
        throw SimError("box " + Id() + " was used by its model outside a command");
    }
}

// Index 0 gives the image flash0. The size comes from the description, so an index the description
// lacks is refused before an image is asked for.
FlashImage& SimBox::Flash(int index) {
    RequireCommand();
    const FlashDescription* flash = m_description.Flash(index);
    if (flash == nullptr) {
        throw SimError("box " + Id() + " has no Flash" + std::to_string(index) + " in its description");
    }
    return m_state.Image("flash" + std::to_string(index), flash->size);
}

FlashImage& SimBox::Image(std::string_view name, uint64_t size) {
    RequireCommand();
    return m_state.Image(name, size);
}

std::vector<uint8_t> SimBox::ReadBlob(std::string_view name) {
    RequireCommand();
    return m_state.ReadBlob(name);
}

void SimBox::WriteBlob(std::string_view name, std::span<const uint8_t> bytes) {
    RequireCommand();
    m_state.WriteBlob(name, bytes);
}

std::optional<std::string> SimBox::Value(std::string_view key) {
    RequireCommand();
    return m_state.Value(key);
}

void SimBox::SetValue(std::string_view key, std::string_view value) {
    RequireCommand();
    m_state.SetValue(key, value);
}

uint64_t SimBox::Generation() const {
    RequireCommand();
    return m_state.Generation();
}

// Null when no rule fits the command, and also while the model is asked for a bulk code, as the
// rule is chosen from that code.
const FaultRule* SimBox::CurrentFault() const {
    RequireCommand();
    return m_currentFault;
}

// The count CountCommand gave for this command's code, not the one over all codes; 0 while the
// model is asked for a bulk code.
uint64_t SimBox::Occurrence() const {
    RequireCommand();
    return m_occurrence;
}

void SimBox::Note(std::string_view text) {
    RequireCommand();
    m_log->Write(CommandLog::NoteLine(Id(), text));
}

// The box stays present but its generation moves on, so paths handed out before fail IsCurrent and
// the host has to enumerate again.
void SimBox::Drop() {
    RequireCommand();
    m_state.NextGeneration();
}

void SimBox::Unplug(uint64_t enumerations) {
    RequireCommand();
    LeaveBus(enumerations);
}

// Needs the state's hold, which both a running command and PullOut have. With 0 enumerations
// CountEnumeration does not bring the box back, and it stays away until PlugIn or another call
// sets it present.
void SimBox::LeaveBus(uint64_t enumerations) {
    m_state.SetPresent(false);
    m_state.SetAwayFor(enumerations);
    m_state.NextGeneration();
}

// The number alone is not enough: LeaveBus moves the generation on at once, and a path with the
// new number must still fail while the box is away.
bool SimBox::IsCurrent(uint64_t generation) const {
    return m_state.Present() && m_state.Generation() == generation;
}

std::string SimBox::Trouble(const std::exception& problem) const {
    return std::string("simulated box ") + Id() + ": " + problem.what();
}

// The first rule that fits, in the description's order, wins. A rule that names a command is
// tested with the count of that code, a rule without one with the count of all commands.
const FaultRule* SimBox::FindFault(uint8_t code, uint64_t ofCode, uint64_t all) const {
    for (const auto& rule : m_description.faults) {
        if (rule.Names(code) && rule.Applies(rule.command ? ofCode : all)) {
            return &rule;
        }
    }
    return nullptr;
}

// For id box1 and generation 3 this gives sim:box1@3. The prefix must stay the one ParseDiskPath
// looks for; the same goes for the other two pairs.
std::string SimBox::DiskPath(std::string_view id, uint64_t generation) {
    return "sim:" + std::string(id) + "@" + std::to_string(generation);
}

std::string SimBox::BulkPath(std::string_view id, uint64_t generation) {
    return "simusb:" + std::string(id) + "@" + std::to_string(generation);
}

std::string SimBox::HidPath(std::string_view id, uint64_t generation) {
    return "simhid:" + std::string(id) + "@" + std::to_string(generation);
}

namespace {

// The last @ divides id and number, so with the prefix simhid: the path simhid:a@b@12 gives id a@b
// and generation 12. An empty id or number is refused, and so is 12x, where from_chars stops
// early. On false `id` is untouched, but `generation` may already have been overwritten.
bool ParsePath(std::string_view prefix, std::string_view path, std::string& id, uint64_t& generation) {
    if (path.rfind(prefix, 0) != 0) {
        return false;
    }
    path.remove_prefix(prefix.size());
    const auto at = path.rfind('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == path.size()) {
        return false;
    }
    const std::string_view number = path.substr(at + 1);
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), generation);
    if (error != std::errc() || end != number.data() + number.size()) {
        return false;
    }
    id = std::string(path.substr(0, at));
    return true;
}

} // namespace

// The colon is part of the prefix, so sim: does not match a path that starts with simhid: or
// simusb:.
bool SimBox::ParseDiskPath(std::string_view path, std::string& id, uint64_t& generation) {
    return ParsePath("sim:", path, id, generation);
}

bool SimBox::ParseHidPath(std::string_view path, std::string& id, uint64_t& generation) {
    return ParsePath("simhid:", path, id, generation);
}

bool SimBox::ParseBulkPath(std::string_view path, std::string& id, uint64_t& generation) {
    return ParsePath("simusb:", path, id, generation);
}

// Needs the state's hold, as it may change the state. A box away for 2 goes to 1 at the first
// enumeration, to 0 and present at the second, and is listed at the third. The disk, bulk and hid
// listings each count separately, so listing two faces of an absent box uses up two.
bool SimBox::CountEnumeration() {
    if (m_state.Present()) {
        return true;
    }
    // Away for a number of enumerations: this one counts; the box is back for the next.
    if (const uint64_t away = m_state.AwayFor(); away != 0) {
        m_state.SetAwayFor(away - 1);
        m_state.SetPresent(away == 1);
    }
    return false;
}

std::optional<platform::ScsiDeviceInfo> SimBox::EnumerateDisk() {
    platform::ScsiDeviceInfo info;
    // Filled before the try, so that the entry still names the drive when the state cannot be
    // read.
    info.vendor = m_description.vendor;
    info.product = m_description.product;
    info.maxTransfer = m_description.maxTransfer;
    info.onUsb = m_description.onUsb;
    info.removable = m_description.removable;
    info.cdrom = m_description.cdrom;
    try {
        // No entry means the box is away; a box whose state fails gives an entry with openError
        // set, so the host can show why it cannot be used.
        BoxState::Hold hold(m_state);
        if (!CountEnumeration()) {
            return std::nullopt;
        }
        info.path = DiskPath(Id(), m_state.Generation());
        // A drive that is seen but cannot be asked: the property query fails, or the strings.
        if (m_description.listingFault == ListingFault::Query) {
            info.openError = EIO;
            info.errorText = info.path + ": simulated failure of the storage property query";
        } else if (m_description.listingFault == ListingFault::Strings) {
            info.openError = EIO;
            info.identityUnread = true;
            info.errorText = info.path + ": simulated failure reading the vendor and product strings";
        }
    } catch (const std::exception& problem) {
        // Seen but not usable, as a drive that cannot be queried.
        info.path = DiskPath(Id(), 0);
        info.openError = EIO;
        info.errorText = Trouble(problem);
    }
    return info;
}

// Serves the disk and hid faces: `path` only words the error, and IsCurrent decides under the
// hold. The openHold wait comes first, so a box unplugged during the wait is refused.
bool SimBox::CanOpenFace(FacePath path, uint64_t generation, std::string& error) {
    try {
        if (m_description.openHold != 0) {
            // A box slow to open: the wait is outside the state's hold, as a command's is.
            WaitWhileHeld(HeldPath(), m_description.openHold);
        }
        BoxState::Hold hold(m_state);
        if (IsCurrent(generation)) {
            return true;
        }
        error = path(Id(), generation) +
                ": no such device (the simulated box was unplugged or reset since; enumerate again)";
    } catch (const std::exception& problem) {
        error = Trouble(problem);
    }
    return false;
}

bool SimBox::CanOpen(uint64_t generation, std::string& error) {
    return CanOpenFace(&DiskPath, generation, error);
}

std::shared_ptr<platform::DeviceOwnerLock> SimBox::ClaimForProcess(std::string& error) {
    try {
        // The lock file lies in the state's folder, which must exist before Acquire can make a
        // file there.
        m_state.MakeFolder();
    } catch (const std::exception& problem) {
        error = Trouble(problem);
        return nullptr;
    }
    bool busy = false;
    // Beside the state: every process simulating the box sees the same file.
    return platform::DeviceOwnerLock::Acquire(m_state.Folder() + "/owner.lock", true, busy, error);
}

// Hold rules and openHold share this one file, so a second wait that starts while the first still
// runs finds it there and returns at once.
std::string SimBox::HeldPath() const {
    return m_state.Folder() + "/held";
}

// Failures of the transport come back through Failed with an errno; a command that was answered
// has requestOk and the SCSI status, which may itself be an error.
ScsiResult SimBox::ExecuteDisk(uint64_t generation, std::span<const uint8_t, 16> block,
                               ScsiDirection direction, std::span<uint8_t> data) {
    try {
        HoldAfterCommand after(*this);
        BoxState::Hold hold(m_state);
        if (!IsCurrent(generation)) {
            return Failed(ENODEV, DiskPath(Id(), generation) +
                                      ": no such device (the simulated box was unplugged or reset)");
        }
        // The second byte of the block is the box's command code; it selects both the counter and
        // the fault rules.
        const uint8_t code = block[1];
        // Counted before a rule is chosen, so a command that a rule makes fail counts as well.
        const auto [ofCode, all] = m_state.CountCommand(code);
        const FaultRule* fault = FindFault(code, ofCode, all);
        after.Note(fault);
        // Written before the model runs, so a command on which the model throws is still in the
        // log.
        m_log->Write(CommandLog::DiskLine(Id(), DirectionName(direction), data.size(), block,
                                          fault != nullptr ? FaultRule::KindName(fault->kind) : ""));

        ScsiResult result;
        // Without a rule the kind is Model, so a later match with Short, Long or Byte also shows
        // that `fault` is not null.
        const FaultKind kind = fault != nullptr ? fault->kind : FaultKind::Model;
        if (fault != nullptr) {
            switch (kind) {
            case FaultKind::Fail:
                return Failed(EIO, "simulated failure of command " + CodeText(code) + " on box " + Id() +
                                       " (fault \"" + fault->text + "\")");
            case FaultKind::Busy:
                result.requestOk = true;
                result.scsiStatus = kStatusBusy;
                return result;
            // The host sees success although the model did not run, and `data` keeps whatever the
            // host had in it.
            case FaultKind::Zero:
                result.requestOk = true;
                return result;
            case FaultKind::Unplug:
                // LeaveBus and not Unplug, which would throw here because no CommandScope is open
                // yet.
                LeaveBus(fault->amount);
                return Failed(ENODEV,
                              "simulated box " + Id() + " was unplugged during command " + CodeText(code));
            default:
                break;
            }
        }

        // A short transfer: the box takes only the first bytes, or gives a reply that is cut.
        const bool cut = kind == FaultKind::Short && fault->amount < data.size();
        std::span<uint8_t> offered = data;
        std::vector<uint8_t> reply;
        if (cut && direction == ScsiDirection::Out) {
            // The model sees a shorter transfer, as if the host had sent no more.
            offered = data.first(static_cast<size_t>(fault->amount));
        } else if (cut && direction == ScsiDirection::In) {
            // The model writes its full reply into a separate buffer, and only the part before the
            // cut is copied to the host. With 512 bytes asked and an amount of 100, the model
            // fills 512 and the host's other 412 stay untouched.
            reply.assign(data.size(), 0);
            offered = reply;
        }

        DiskAnswer answer;
        {
            CommandScope scope(*this, fault, ofCode);
            answer = m_model->OnDiskCommand(*this, DiskCommand{block, direction, offered});
            // Reached only when the model returns; a throw goes to the catch below and skips it.
            m_state.Commit();
        }
        // The model's changes are already committed here: the host gets no answer, but the box has
        // done what the model did.
        if (!answer.noAnswer.empty()) {
            return Failed(EIO, "simulated box " + Id() + ": " + answer.noAnswer);
        }

        // A model that claims more bytes than it was offered is held to the size of its buffer.
        uint64_t moved = std::min<uint64_t>(answer.bytesMoved, offered.size());
        if (cut) {
            moved = std::min<uint64_t>(moved, fault->amount);
            if (direction == ScsiDirection::In) {
                std::copy_n(reply.begin(), moved, data.begin());
            }
        }
        result.requestOk = true;
        result.scsiStatus = answer.scsiStatus;
        // Only the count is raised, and nothing is written past `data`: 512 bytes asked and an
        // amount of 4 report 516, with the rule's value as the status.
        if (kind == FaultKind::Long) {
            moved = data.size() + fault->amount;
            result.scsiStatus = fault->value;
        } else if (kind == FaultKind::Byte && direction == ScsiDirection::In && fault->amount < data.size()) {
            // Changed in the host's copy after the commit, so the box's state keeps what the model
            // put there.
            data[static_cast<size_t>(fault->amount)] = fault->value;
        }
        // The count has 32 bits and a Long rule's amount may exceed them; the cap keeps the sum
        // from wrapping round to a small number.
        result.bytesMoved = static_cast<uint32_t>(std::min<uint64_t>(moved, UINT32_MAX));
        // Sense data longer than the result's field are cut to fit it.
        result.senseLength = static_cast<uint8_t>(std::min(answer.sense.size(), result.sense.size()));
        std::copy_n(answer.sense.begin(), result.senseLength, result.sense.begin());
        return result;
    } catch (const std::exception& problem) {
        return Failed(EIO, Trouble(problem));
    }
}

// The fields set here must exist in each Info type it is used with. As with the disk, no value
// means away, and a problem with the state gives an entry with openError and a path of generation
// 0.
template <typename Info> std::optional<Info> SimBox::ListUsbFace(Info info, FacePath path) {
    info.vendorId = m_description.hidVendor;
    info.productId = m_description.hidProduct;
    info.busNumber = UsbBusNumber();
    info.deviceAddress = UsbDeviceAddress();
    try {
        BoxState::Hold hold(m_state);
        if (!CountEnumeration()) {
            return std::nullopt;
        }
        info.path = path(Id(), m_state.Generation());
    } catch (const std::exception& problem) {
        info.path = path(Id(), 0);
        info.openError = EIO;
        info.errorText = Trouble(problem);
    }
    return info;
}

std::optional<platform::UsbDeviceInfo> SimBox::EnumerateBulk() {
    return ListUsbFace(platform::UsbDeviceInfo{}, &BulkPath);
}

std::optional<platform::HidDeviceInfo> SimBox::EnumerateHid() {
    platform::HidDeviceInfo info;
    info.inputReportLength = m_description.hidInputLength;
    info.outputReportLength = m_description.hidOutputLength;
    info.featureReportLength = m_description.hidFeatureLength;
    return ListUsbFace(std::move(info), &HidPath);
}

// Returns the bytes moved, or a negative errno with `error` filled.
int SimBox::ExecuteBulk(uint64_t generation, int endpoint, std::span<uint8_t> data, std::string& error) {
    // In USB the top bit of an endpoint address is the direction: 0x81 is in, 0x02 is out.
    const bool in = (endpoint & 0x80) != 0;
    try {
        HoldAfterCommand after(*this);
        BoxState::Hold hold(m_state);
        if (!IsCurrent(generation)) {
            error =
                BulkPath(Id(), generation) + ": no such device (the simulated box was unplugged or reset)";
            return -ENODEV;
        }
        const BulkTransfer transfer{endpoint, data};
        uint8_t code = 0;
        {
            // Only the model can tell which command a transfer belongs to, so it is asked before
            // the count and the choice of a rule. It is given the box, hence the scope, but no
            // fault yet.
            CommandScope scope(*this, nullptr, 0);
            code = m_model->BulkCode(*this, transfer);
        }
        const auto [ofCode, all] = m_state.CountCommand(code);
        const FaultRule* fault = FindFault(code, ofCode, all);
        after.Note(fault);
        // The line is written before the model runs: an in transfer has no bytes to show yet, and
        // an out transfer shows its first 16 at most.
        m_log->Write(CommandLog::BulkLine(Id(), in ? "in" : "out", data.size(),
                                          in ? std::span<const uint8_t>()
                                             : data.first(std::min<size_t>(data.size(), 16)),
                                          fault != nullptr ? FaultRule::KindName(fault->kind) : ""));
        const FaultKind kind = fault != nullptr ? fault->kind : FaultKind::Model;
        switch (fault != nullptr ? kind : FaultKind::Model) {
        case FaultKind::Fail:
        // A bulk transfer has no status to carry busy, so the rule fails it as Fail does.
        case FaultKind::Busy:
            error = "simulated failure of bulk transfer " + CodeText(code) + " on box " + Id() +
                    " (fault \"" + fault->text + "\")";
            return -EIO;
        case FaultKind::Zero:
            return 0;
        case FaultKind::Unplug:
            LeaveBus(fault->amount);
            error = "simulated box " + Id() + " was unplugged during bulk transfer " + CodeText(code);
            return -ENODEV;
        default:
            break;
        }
        // A short transfer: the box takes only the first bytes, or its reply is cut.
        const bool cut = kind == FaultKind::Short && fault->amount < data.size();
        size_t moved = 0;
        {
            CommandScope scope(*this, fault, ofCode);
            // For a cut in transfer the model gets the whole buffer and only the count is cut
            // afterwards, so `data` may hold reply bytes past the count. For a cut out transfer it
            // sees the first bytes only.
            moved = m_model->OnBulkTransfer(
                *this,
                BulkTransfer{endpoint, cut && !in ? data.first(static_cast<size_t>(fault->amount)) : data});
            m_state.Commit();
        }
        moved = std::min(moved, data.size());
        if (cut) {
            moved = std::min<size_t>(moved, static_cast<size_t>(fault->amount));
        }
        // Tested against the count after the cut, so the changed byte is one the host is told it
        // received.
        if (kind == FaultKind::Byte && in && fault->amount < moved) {
            data[static_cast<size_t>(fault->amount)] = fault->value;
        }
        return static_cast<int>(moved);
    } catch (const std::exception& problem) {
        error = Trouble(problem);
        return -EIO;
    }
}

bool SimBox::CanOpenHid(uint64_t generation, std::string& error) {
    return CanOpenFace(&HidPath, generation, error);
}

namespace {

platform::HidResult HidFailed(int error, std::string text) {
    platform::HidResult result;
    result.systemError = error;
    result.errorText = std::move(text);
    return result;
}

// For these kinds `data` comes from the host: a failed report still has bytes to log, and a Byte
// rule must leave them alone.
bool IsOut(HidReportKind kind) {
    return kind == HidReportKind::FeatureOut || kind == HidReportKind::Output;
}

} // namespace

// One command spans several reports. A FeatureOut sets the session's code, and the reports that
// follow in that session are counted and matched with rules under the same code.
platform::HidResult SimBox::ExecuteHid(uint64_t generation, HidSession& session, HidReportKind kind,
                                       std::span<uint8_t> data) {
    try {
        HoldAfterCommand after(*this);
        BoxState::Hold hold(m_state);
        if (!IsCurrent(generation)) {
            return HidFailed(ENODEV, HidPath(Id(), generation) +
                                         ": no such device (the simulated box was unplugged or reset)");
        }
        // An empty queue is answered as a time-out at once, with no real wait. Such a read is not
        // counted or logged, and no rule applies to it.
        if (kind == HidReportKind::Input && session.input.empty()) {
            platform::HidResult result;
            result.timedOut = true;
            result.systemError = ETIMEDOUT;
            result.errorText = "no input report from simulated box " + Id() + " within the time-out";
            return result;
        }
        const HidReport asked{kind, data};
        if (kind == HidReportKind::FeatureOut) {
            session.code = m_model->HidCommandCode(session, asked);
        }
        const uint8_t code = session.code;
        const auto [ofCode, all] = m_state.CountCommand(code);
        const FaultRule* fault = FindFault(code, ofCode, all);
        after.Note(fault);
        const FaultKind faultKind = fault != nullptr ? fault->kind : FaultKind::Model;
        const char* faultName = fault != nullptr ? FaultRule::KindName(fault->kind) : "";
        // Called where the outcome is known, so the line shows the bytes that moved, 16 at most. A
        // throw from the model therefore leaves no line, unlike on the disk and bulk faces.
        const auto log = [&](size_t bytes) {
            const size_t shown = std::min<size_t>(std::min(bytes, data.size()), 16);
            m_log->Write(CommandLog::HidLine(Id(), HidReportKindName(kind), data.size(), data.first(shown),
                                             faultName));
        };

        if (fault != nullptr) {
            switch (faultKind) {
            case FaultKind::Fail:
                // The failed report is lost, and the next read gets the one behind it.
                if (kind == HidReportKind::Input) {
                    session.input.pop_front();
                }
                log(IsOut(kind) ? data.size() : 0);
                return HidFailed(EIO, "simulated failure of a " + std::string(HidReportKindName(kind)) +
                                          " report of command " + CodeText(code) + " on box " + Id() +
                                          " (fault \"" + fault->text + "\")");
            case FaultKind::Zero: {
                // Here too the report is used up, though the host is told that the read succeeded.
                if (kind == HidReportKind::Input) {
                    session.input.pop_front();
                }
                log(0);
                platform::HidResult result;
                result.ok = true;
                return result;
            }
            case FaultKind::Unplug:
                log(0);
                LeaveBus(fault->amount);
                return HidFailed(ENODEV, "simulated box " + Id() +
                                             " was unplugged during a report of command " + CodeText(code));
            case FaultKind::Late:
                // The report stays at the front of the queue, so a later read can still get it.
                // Reports of other kinds go on to the model as usual.
                if (kind == HidReportKind::Input) {
                    log(0);
                    platform::HidResult result;
                    result.timedOut = true;
                    result.systemError = ETIMEDOUT;
                    result.errorText = "the input report of simulated box " + Id() + " came late";
                    return result;
                }
                break;
            default:
                break;
            }
        }

        // A short transfer: only the first bytes of the report move.
        size_t limit = data.size();
        if (faultKind == FaultKind::Short) {
            limit = std::min<size_t>(limit, fault->amount);
        }
        HidAnswer answer;
        {
            CommandScope scope(*this, fault, ofCode);
            if (kind == HidReportKind::Input) {
                // The queue was found not empty above, and the cases that pop have returned. The
                // report is taken off before the model is called, so a report the model queues
                // during the call stays for the next read.
                std::vector<uint8_t> report = std::move(session.input.front());
                session.input.pop_front();
                // What does not fit is gone, since the report has left the queue: 64 bytes with a
                // limit of 8 give the host 8 and lose 56.
                const size_t copied = std::min(report.size(), limit);
                std::copy_n(report.begin(), copied, data.begin());
                answer = m_model->OnHidReport(*this, session, HidReport{kind, data.first(copied)});
                // The count copied to the host stands, whatever count the model returned.
                answer.bytes = copied;
            } else {
                answer = m_model->OnHidReport(*this, session, HidReport{kind, data.first(limit)});
            }
            m_state.Commit();
        }
        // The commit has been made, so changes the model made before refusing remain. EPIPE is the
        // error Linux gives for a stalled USB endpoint.
        if (!answer.refused.empty()) {
            log(0);
            return HidFailed(EPIPE, "simulated box " + Id() + " refused a " + HidReportKindName(kind) +
                                        " report: " + answer.refused);
        }
        platform::HidResult result;
        result.ok = true;
        result.bytes = std::min(answer.bytes, limit);
        if (faultKind == FaultKind::Byte && !IsOut(kind) && fault->amount < result.bytes) {
            data[static_cast<size_t>(fault->amount)] = fault->value;
        }
        log(result.bytes);
        return result;
    } catch (const std::exception& problem) {
        return HidFailed(EIO, Trouble(problem));
    }
}

bool SimBox::PlugIn(std::string* error) {
    try {
        BoxState::Hold hold(m_state);
        // The generation is not moved here: LeaveBus did that when the box left, so paths from
        // before it stay invalid.
        m_state.SetPresent(true);
        m_state.SetAwayFor(0);
        return true;
    } catch (const std::exception& problem) {
        if (error != nullptr) {
            *error = Trouble(problem);
        }
        return false;
    }
}

bool SimBox::PullOut(uint64_t enumerations, std::string* error) {
    try {
        BoxState::Hold hold(m_state);
        // Unplug would throw here, since no command is running; the hold above is what LeaveBus
        // needs.
        LeaveBus(enumerations);
        return true;
    } catch (const std::exception& problem) {
        if (error != nullptr) {
            *error = Trouble(problem);
        }
        return false;
    }
}

// The values are read under one hold, so they belong to the same moment. Asking does not count as
// an enumeration and cannot bring an absent box back.
std::optional<BoxStatus> SimBox::Status(std::string* error) {
    try {
        BoxState::Hold hold(m_state);
        BoxStatus status;
        status.present = m_state.Present();
        status.awayFor = m_state.AwayFor();
        status.generation = m_state.Generation();
        status.received = m_state.Received();
        return status;
    } catch (const std::exception& problem) {
        if (error != nullptr) {
            *error = Trouble(problem);
        }
        return std::nullopt;
    }
}

} // namespace sim
