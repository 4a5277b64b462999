// The examples of the console help: a header, then for each option id (in the given order) the
// description and example of its first row in the option table.
#pragma once

#include <cstdint>
#include <span>

// `kvdNames`: every "K210L313" of a printed entry is shown as "KVD573", as UI style 1 names it.
void PrintHelpExamples(std::span<const int32_t> ids, bool kvdNames);
