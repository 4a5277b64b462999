// String hash of the symbol tables.
#pragma once

#include <cstddef>
#include <cstdint>

// Bob Jenkins' lookup2 over the bytes of a NUL-terminated text (golden ratio 0x9E3779B9 for the first
// two state words, 0x12345678 for the third). Each byte is taken as a signed char and sign-extended
// before it is shifted into place, so a byte of 0x80 or above adds its value minus 256; for plain
// ASCII texts the result is the published function's. Saved INI files list their labels in the order
// this value gives, so it must never change.
uint32_t HashString(const char* text);

// HashString of the `length` bytes at `text` with ASCII 'A'..'Z' read as 'a'..'z' (every other byte
// as it is), without copying them: HashStringFolded(t, n) == HashString(lower-cased copy of t).
// The bytes need no NUL after them.
uint32_t HashStringFolded(const char* text, size_t length);
