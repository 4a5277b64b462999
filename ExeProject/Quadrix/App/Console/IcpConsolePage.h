// The ICP page of one console operation, made without a window.
#pragma once

#include <memory>

class CDialogWriterForK210Tessaron;

// The outside stop flag reaches it through the console runner's watcher.
std::unique_ptr<CDialogWriterForK210Tessaron> MakeIcpConsolePage();
