/*
 * Admits chip-changing commands after two checks: no stop requested, and at least one sealed run
 * in the process. Runs are tracked per thread but seals are counted process-wide, so a seal made
 * on one thread also admits commands sent from another.
 */
#include "Platform/ChangeGate.h"

#include "Platform/StopSource.h"

namespace platform {
namespace {

// The run the thread is in (its outermost), null while none.
thread_local ChangeGate::Run* t_currentRun = nullptr;

} // namespace

ChangeGate& ChangeGate::Process() {
    static ChangeGate gate;
    return gate;
}

ChangeGate::Run::Run() {
    if (t_currentRun == nullptr) {
        t_currentRun = this;
        m_outer = true;
    }
}

ChangeGate::Run::~Run() {
    // A nested run leaves the thread's pointer and the seal count to the outer run, which is still
    // going.
    if (!m_outer) {
        return;
    }
    if (m_sealed) {
        --Process().m_sealedRuns;
    }
    t_currentRun = nullptr;
}

void ChangeGate::Run::Seal() {
    if (!m_outer) {
        // Part of the run outside it: that run's seal is the one.
        if (t_currentRun != nullptr) {
            t_currentRun->Seal();
        }
        return;
    }
    // Counted once per run however often it is sealed, matching the single decrement in the
    // destructor.
    if (!m_sealed) {
        m_sealed = true;
        ++Process().m_sealedRuns;
    }
}

bool ChangeGate::SealCurrentRun() {
    if (t_currentRun == nullptr) {
        return false;
    }
    t_currentRun->Seal();
    return true;
}

std::string ChangeGate::Admit(std::string_view command) const {
    const StopSource& stop = StopSource::Process();
    if (stop.Requested()) {
        const std::string by = stop.Describe();
        return "The chip-changing command " + std::string(command) + " was not sent: the run was stopped" +
               (by.empty() ? std::string() : " by " + by) + ".";
    }
    if (!Sealed()) {
        return "The chip-changing command " + std::string(command) +
               " was not sent: the run's plan was not sealed before it.";
    }
    return {};
}

} // namespace platform
