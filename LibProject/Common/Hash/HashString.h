// String hash of the symbol tables.
#pragma once

#include <cstdint>

// Bob Jenkins' lookup2 over the bytes of a NUL-terminated text (golden ratio 0x9E3779B9 for the first
// two state words, 0x12345678 for the third). Each byte is taken as a signed char and sign-extended
// before it is shifted into place, so a byte of 0x80 or above adds its value minus 256; for plain
// ASCII texts the result is the published function's. Saved INI files list their labels in the order
// this value gives, so it must never change.
uint32_t HashString(const char* text);
