// Number texts: decimal, hexadecimal ("0x" prefix or "h" suffix), binary ("b" suffix).
//
// Every parser works on the whole text (no sign, no blanks) and accumulates in unsigned 32 bits:
// a value that does not fit fails the parse, while 0x80000000-0xFFFFFFFF are valid bit patterns
// (negative as int). After a failure the out-value is 0. A null out-value is allowed.
#pragma once

bool IsDecimalNumber(const char* text, int* value);
// "0x1F"/"0X1f" or "1Fh"/"1FH"; "0x" and "h" alone are 0; a prefix and a suffix together fail.
bool IsHexNumber(const char* text, int* value);
// "101b"/"101B"; "b" alone is 0.
bool IsBinaryNumber(const char* text, int* value);
// Decimal, then hexadecimal, then binary: the first form that fits.
bool ParseNumber(const char* text, int* value);

// The low `bits` bits of `value`, most significant first, followed by "B"; at most 32 characters
// are kept, so with 32 bits the "B" falls off. The text lives in a per-thread buffer that the
// thread's next call overwrites.
const char* ToBinaryString(int value, int bits);

// The leading number of a text as atof reads it, in the "C" locale; no number (or NaN) is 0.
double TextToDouble(const char* text);
