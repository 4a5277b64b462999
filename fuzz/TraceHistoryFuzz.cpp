// The trace history over arbitrary trace records and images: the first input byte picks the view
// and the disassembler's lengths, the rest are records (and, by instruction, a small image). Every
// text stays inside its block, its rows stay within their widths and the reported length fits.
#include "History/C_TraceHistory.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

namespace {

class ScriptedDisAsm final : public I_DisAsm {
public:
    explicit ScriptedDisAsm(uint8_t seed) : m_seed(seed) {}
    HRESULT Disassemble(const uint8_t* bytes, int32_t length, char* text, int32_t size) override {
        if (length < 1 || length > 4 || size < 1) {
            std::abort();
        }
        // Sometimes longer than a column, sometimes a failure.
        std::snprintf(text, static_cast<size_t>(size), "OP %02X%s", bytes[0],
                      (m_seed & 0x10) != 0 ? " with a text longer than the column" : "");
        return bytes[0] == 0xDB && (m_seed & 0x20) != 0 ? 9 : 0;
    }
    HRESULT InstructionLength(uint8_t opcode, int32_t* length) override {
        *length = (m_seed & 0x40) != 0 && opcode == 0xFF ? 7 : 1 + (opcode + m_seed) % 4;
        return 0;
    }

private:
    uint8_t m_seed;
};

void CheckText(const char* text, int length, size_t rowWidth, size_t capacity) {
    if (text == nullptr) {
        if (length != 0) {
            std::abort();
        }
        return;
    }
    const size_t size = std::strlen(text);
    if (size + 2 != static_cast<size_t>(length) || size >= capacity) {
        std::abort();
    }
    const std::string all(text, size);
    for (size_t at = 0; at < all.size();) {
        const size_t end = all.find("\r\n", at);
        if (end == std::string::npos || end - at + 2 > rowWidth) {
            std::abort();
        }
        at = end + 2;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t seed = data[0];
    const std::span<const uint8_t> rest(data + 1, size - 1);
    ScriptedDisAsm disassembler(seed);
    C_TraceHistory history;
    history.SetDisAsm(&disassembler);
    int length = -1;
    if ((seed & 1) == 0) {
        const HRESULT result = history.FillHistoryByCycle(&length, rest);
        CheckText(history.Text(), length, 48, 2048 * 48 + 50);
        if ((result == S_OK) != (history.Text() != nullptr)) {
            std::abort();
        }
    } else {
        const size_t imageSize = std::min<size_t>(rest.size(), 64);
        history.SetInternalImage(rest.first(imageSize));
        if ((seed & 2) != 0) {
            history.SetExternalImage(rest.first(imageSize / 2));
        }
        const HRESULT result = history.FillHistoryByInstruction(&length, rest);
        // The download reminder is the one row wider than an instruction row.
        CheckText(history.Text(), length, 88, 2048 * 45 + 902);
        if ((result == S_OK) != (history.Text() != nullptr)) {
            std::abort();
        }
    }
    return 0;
}
