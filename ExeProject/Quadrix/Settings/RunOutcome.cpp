/*
 * Keeps the verdict of a run behind one mutex: failures, asked operations and their reports go in,
 * and one shortfall text decides the outcome. An empty shortfall means success, so the yes/no
 * answer and its explanation come from the same test. The mutex is not recursive, so code already
 * holding it must call ShortfallLocked, not the public methods that lock again.
 */
#include "Settings/RunOutcome.h"

#include "Platform/StopSource.h"

RunOutcome& RunOutcome::ConsoleRun() {
    static RunOutcome record;
    return record;
}

void RunOutcome::Begin() {
    std::lock_guard guard(m_lock);
    m_failed = false;
    m_sealed = false;
    m_sealedSuccess = false;
    m_firstFailure.clear();
    m_operations.clear();
}

void RunOutcome::Fail(std::string_view reason) {
    std::lock_guard guard(m_lock);
    if (!m_failed) {
        m_firstFailure = reason;
    }
    m_failed = true;
}

void RunOutcome::Ask(std::string_view operation) {
    std::lock_guard guard(m_lock);
    // Asking twice keeps one entry, and asking after a report leaves that report standing.
    for (const Operation& known : m_operations) {
        if (known.name == operation) {
            return;
        }
    }
    m_operations.push_back(Operation{std::string(operation), {}, false});
}

void RunOutcome::Report(std::string_view operation, std::string_view done) {
    std::lock_guard guard(m_lock);
    for (Operation& known : m_operations) {
        if (known.name == operation) {
            known.done = done;
            known.reported = true;
            return;
        }
    }
    // An operation nobody asked for enters as already reported, so it cannot hold success back.
    m_operations.push_back(Operation{std::string(operation), std::string(done), true});
}

bool RunOutcome::Failed() const {
    std::lock_guard guard(m_lock);
    return m_failed;
}

std::string RunOutcome::ShortfallLocked() const {
    // The sealed verdict is tested first, so a stop requested after sealing is no longer looked
    // at.
    if (m_sealed) {
        return m_sealedSuccess ? std::string() : m_firstFailure.empty() ? "the run failed" : m_firstFailure;
    }
    if (m_failed) {
        return m_firstFailure.empty() ? std::string("the run failed") : m_firstFailure;
    }
    if (const platform::StopSource& stop = platform::StopSource::Process(); stop.Requested()) {
        return "the run was stopped by " + stop.Describe();
    }
    for (const Operation& operation : m_operations) {
        if (!operation.reported) {
            return "the " + operation.name + " step did not report what it did";
        }
    }
    return {};
}

bool RunOutcome::Succeeded() const {
    std::lock_guard guard(m_lock);
    return ShortfallLocked().empty();
}

std::string RunOutcome::Shortfall() const {
    std::lock_guard guard(m_lock);
    return ShortfallLocked();
}

std::vector<std::string> RunOutcome::Reports() const {
    std::lock_guard guard(m_lock);
    std::vector<std::string> lines;
    for (const Operation& operation : m_operations) {
        if (operation.reported) {
            lines.push_back(operation.name + ": " + operation.done);
        }
    }
    return lines;
}

bool RunOutcome::Seal() {
    std::lock_guard guard(m_lock);
    if (!m_sealed) {
        // Must run while m_sealed is still false, or ShortfallLocked would answer from the unset
        // verdict. A stop or missing report is copied into m_firstFailure because the sealed
        // branch reads its reason from there.
        m_sealedSuccess = ShortfallLocked().empty();
        if (!m_sealedSuccess && m_firstFailure.empty()) {
            m_firstFailure = ShortfallLocked();
        }
        m_sealed = true;
    }
    return m_sealedSuccess;
}

bool RunOutcome::Sealed() const {
    std::lock_guard guard(m_lock);
    return m_sealed;
}
