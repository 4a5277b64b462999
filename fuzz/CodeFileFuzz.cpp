// Object files come from users: the reader must classify any bytes without reading outside them.
#include "FuzzCheck.h"
#include "Common/ObjFile/C_CodeFile.h"
#include "Common/ObjFile/C_CodeFileHeader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using fuzzsupport::Check;

// Sums the bytes so that ASan sees every one of them read.
WORD Touch(const BYTE* data, size_t length) {
    Check(data != nullptr || length == 0);
    return C_CodeFileHeader::Sum16(data, length);
}

void Exercise(const C_CodeFile& file, size_t size) {
    Check(file.GetFileSize() == size || file.GetType() == C_CodeFile::kTypeNone);
    Check(uint64_t{file.GetCodeOffset()} + file.GetCodeLength() <= size);
    Check(uint64_t{file.GetInfoBlockOffset()} + file.GetInfoBlockLength() <= size);
    Touch(file.GetCode(), file.GetCodeLength());
    Touch(file.GetInfoBlock(), file.GetInfoBlockLength());

    if (const C_CodeBlockList* list = file.GetBlockList()) {
        for (int i = 0; i < list->GetCount(); ++i) {
            const sCodeBlock* block = list->GetAt(i);
            Check(block != nullptr && list->GetNames().GetAt(i) != nullptr);
            if (!file.IsMerged()) {
                Touch(file.GetBlockAddress(i), block->codeLength);
            }
        }
    }
    for (int i = 0; i < file.GetMergeCount(); ++i) {
        Touch(file.GetBlockAddress(i), file.GetMergePair(i)->length);
    }
    if (file.IsMerged()) {
        Check(file.GetBlockAddress(file.GetMergeCount()) == nullptr);
    }

    WORD sum = 0;
    const int code = file.VerifyCodeChecksum(&sum);
    const int whole = file.VerifyChecksum(&sum);
    Check(code >= 0 && code <= 1 && whole >= 0 && whole <= 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    C_CodeFile file;
    const int type = file.LoadFromMemory(data, size);
    if (type == C_CodeFile::kTypeNone) {
        // Only a valid header whose format does not fit the size is refused.
        Check(size >= C_CodeFileHeader::kHeaderLength && file.GetHeader().IsValid());
        Check(file.GetCodeLength() == 0 && file.GetInfoBlockLength() == 0);
        return 0;
    }
    Exercise(file, size);

    // A copy classifies the same and keeps the image.
    const C_CodeFile copy(file);
    Check(copy.GetType() == type && copy.GetCodeLength() == file.GetCodeLength());
    Exercise(copy, size);
    return 0;
}
