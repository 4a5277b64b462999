/*
 * Adds up the file through a 512-byte buffer, whatever its length; the WORD cast wraps each step,
 * so 65535 plus 2 gives 1.
 */
#include "App/Export/GetFileByteSum16.h"

#include "App/Export/RegularInputFile.h"
#include "Settings/ProgramHelpers.h"

WORD GetFileByteSum16(std::string_view path) {
    RegularInputFile file;
    if (!file.Open(path)) {
        return 0;
    }
    WORD sum = 0;
    unsigned char piece[512];
    for (;;) {
        const int64_t n = file.Read(piece, sizeof piece);
        if (n <= 0) {
            return sum;
        }
        sum = static_cast<WORD>(sum + GetByteSum16(piece, n));
    }
}
