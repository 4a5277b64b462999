/*
 * Reads and writes a file container made of tagged, separately enciphered records, and hands
 * ".wif" files without the "WENC" mark to a second cipher object. The base class drives each
 * operation and calls the overrides here for the format, while opening, keys, payload and commit
 * stay in the base. ReadHeader fills m_phrases, m_name and m_payloadLength and leaves the file at
 * the payload; WriteHeader turns the same three fields back into records. MakeOutputPath relies on
 * the name ReadHeader stored, so it has to run before the base puts the output path into m_name.
 */
#include "Common/Cipher/C_EncryptNewPC1.h"

#include "Common/FileIO/C_FilePath.h"
#include "Platform/SafeFileWriter.h"

#include <cstring>

namespace {

WORD Word(const BYTE* bytes) {
    return static_cast<WORD>(bytes[0] | (bytes[1] << 8));
}

void PutWord(BYTE* bytes, WORD value) {
    bytes[0] = static_cast<BYTE>(value & 0xff);
    bytes[1] = static_cast<BYTE>(value >> 8);
}

// A name from a header may have been written anywhere: only its last component is used, so a
// deciphered file can never land outside the folder it was meant for.
C_CUString BareName(const std::string& stored) {
    C_FilePath parts;
    parts.Split(stored.substr(0, stored.find('\0')).c_str());
    C_CUString name = parts.GetName() + parts.GetExtension();
    // Both are folder references, not file names. The test runs on name and extension joined, so
    // it holds however Split divides the dots.
    if (name.str() == "." || name.str() == "..") {
        name = "";
    }
    return name;
}

bool IsWif(const char* path) {
    C_FilePath parts;
    parts.Split(path);
    return parts.GetExtension().str() == ".wif";
}

} // namespace

bool C_EncryptNewPC1::GetNameListSize(const char* path, WORD& count, int& bytes) {
    // The base also returns true for a file it cannot open, so the fallback is reached only when
    // ReadHeader has refused the content.
    if (C_EncryptPC1::GetNameListSize(path, count, bytes)) {
        return true;
    }
    return IsWif(path) && m_legacy.GetNameListSize(path, count, bytes);
}

int C_EncryptNewPC1::DecryptFile(const char* source, C_CUString& destination, const char* passPhrase,
                                 I_EncryptProgress* progress) {
    const int result = C_EncryptPC1::DecryptFile(source, destination, passPhrase, progress);
    // The base returns kNotEnciphered before it opens an output or touches destination, so the
    // second attempt starts afresh.
    if (result == kNotEnciphered && IsWif(source)) {
        return m_legacy.DecryptFile(source, destination, passPhrase, progress);
    }
    return result;
}

bool C_EncryptNewPC1::ReadHeader(std::FILE* file) {
    m_phrases.clear();
    m_name = "";
    char magic[4];
    if (!ReadExact(file, magic, sizeof magic) || std::memcmp(magic, "WENC", sizeof magic) != 0) {
        return false;
    }
    const auto fail = [this] {
        m_phrases.clear();
        return false;
    };
    for (;;) {
        BYTE head[8];
        if (!ReadExact(file, head, sizeof head)) {
            return fail();
        }
        DecryptBuffer(head, head, sizeof head);
        const WORD check = Word(head);
        const WORD tag = Word(head + 2);
        const WORD low = Word(head + 4);
        const WORD high = Word(head + 6);
        // The sum is cut back to 16 bits because the operands are added as int. For tag 257 and
        // length 65541 (low 5, high 1) the check is 65273, and 65273 + 257 + 5 + 1 = 65536, which
        // becomes 0.
        if (static_cast<WORD>(check + tag + low + high) != 0) {
            return fail();
        }
        const DWORD length = low | (static_cast<DWORD>(high) << 16);
        uint64_t rest = 0;
        // This must precede the skip below, since fseek can succeed beyond the end of a file.
        if (!Remaining(file, rest) || length > rest) {
            return fail();
        }
        switch (tag) {
        case kTagPayload:
            m_payloadLength = length;
            return true;
        case kTagName: {
            if (length > kMaxStoredName) {
                return fail();
            }
            BYTE name[kMaxStoredName];
            if (!ReadExact(file, name, length)) {
                return fail();
            }
            DecryptBuffer(name, name, length);
            m_name = BareName(std::string(reinterpret_cast<const char*>(name), length));
            break;
        }
        case kTagPhrase: {
            C_CUString phrase;
            // An item is two length bytes plus its text, so a phrase of 5 bytes needs a record
            // length of 7. On a mismatch the next head would be read from the wrong offset.
            if (!ReadItem(file, phrase) || static_cast<DWORD>(phrase.str().size()) + 2 != length ||
                m_phrases.size() >= UINT16_MAX) {
                return fail();
            }
            m_phrases.push_back(std::move(phrase));
            break;
        }
        default: // the count (512) is read past like any record of no interest
            if (std::fseek(file, static_cast<long>(length), SEEK_CUR) != 0) {
                return fail();
            }
            break;
        }
    }
}

bool C_EncryptNewPC1::WriteRecordHead(platform::SafeFileWriter& file, WORD tag, DWORD length) {
    const auto low = static_cast<WORD>(length & 0xffff);
    const auto high = static_cast<WORD>(length >> 16);
    // Unsigned arithmetic wraps: tag 513 with length 7 gives 65536 - 520 = 65016.
    const auto check = static_cast<WORD>(0u - tag - low - high);
    BYTE head[8];
    PutWord(head, check);
    PutWord(head + 2, tag);
    PutWord(head + 4, low);
    PutWord(head + 6, high);
    EncryptBuffer(head, head, sizeof head);
    return file.Write(std::string_view(reinterpret_cast<const char*>(head), sizeof head));
}

bool C_EncryptNewPC1::WriteCount(platform::SafeFileWriter& file, WORD count) {
    return WriteRecordHead(file, kTagCount, 2) && C_EncryptPC1::WriteCount(file, count);
}

bool C_EncryptNewPC1::WriteName(platform::SafeFileWriter& file, const char* name) {
    const size_t length = name == nullptr ? 0 : std::strlen(name);
    // The base refuses a long phrase too, but only after the record head would have gone out.
    if (length > kMaxPassPhrase) {
        return false;
    }
    return WriteRecordHead(file, kTagPhrase, static_cast<DWORD>(length + 2)) &&
           C_EncryptPC1::WriteName(file, name);
}

bool C_EncryptNewPC1::WriteHeader(platform::SafeFileWriter& file) {
    // m_name is the whole source path when enciphering and a bare name when a header is rewritten;
    // both end up bare here.
    std::string name = BareName(m_name.str()).str();
    if (name.size() > kMaxStoredName || m_phrases.size() > UINT16_MAX) {
        return false;
    }
    auto* bytes = reinterpret_cast<BYTE*>(name.data());
    EncryptBuffer(bytes, bytes, static_cast<DWORD>(name.size()));
    if (!file.Write("WENC") || !WriteRecordHead(file, kTagName, static_cast<DWORD>(name.size())) ||
        !file.Write(name) || !WriteCount(file, static_cast<WORD>(m_phrases.size()))) {
        return false;
    }
    for (const auto& phrase : m_phrases) {
        if (!WriteName(file, phrase.c_str())) {
            return false;
        }
    }
    return WriteRecordHead(file, kTagPayload, m_payloadLength);
}

void C_EncryptNewPC1::MakeOutputPath(const char* source, const char* hint, C_CUString& path) {
    C_FilePath from;
    C_FilePath wanted;
    C_FilePath stored;
    from.Split(source);
    wanted.Split(hint);
    stored.Split(m_name.c_str());
    const bool hintHasFolder = !wanted.GetDrive().IsEmpty() || !wanted.GetFolder().IsEmpty();
    C_CUString result =
        hintHasFolder ? wanted.GetDrive() + wanted.GetFolder() : from.GetDrive() + from.GetFolder();
    // With "c.doc" stored, a hint of "x" gives "x.doc", "x.txt" stays "x.txt", and a hint without
    // a name gives "c.doc".
    if (wanted.GetName().IsEmpty()) {
        result = result + stored.GetName() + stored.GetExtension();
    } else {
        result = result + wanted.GetName() +
                 (wanted.GetExtension().IsEmpty() ? stored.GetExtension() : wanted.GetExtension());
    }
    path = result;
}
