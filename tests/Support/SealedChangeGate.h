// A test that drives a link's chip-changing commands itself, outside the page run that would
// judge and seal its plan first: the change gate is sealed for the scope, as a sealed run leaves
// it, on the test's thread. A stop asked for meanwhile is still refused by the gate.
#pragma once

#include "Platform/ChangeGate.h"

namespace testsupport {

class SealedChangeGate {
public:
    SealedChangeGate() { m_run.Seal(); }

private:
    platform::ChangeGate::Run m_run;
};

} // namespace testsupport
