// The ICP page of one console operation, made without a window.
#pragma once

#include <memory>

class CDialogWriterForK210Tessaron;

// With /EnableInterrupt its two pollers run from the start, so another process can stop the
// operation through the shared stop byte or the interrupt key.
std::unique_ptr<CDialogWriterForK210Tessaron> MakeIcpConsolePage();
