/*
 * Enciphers and deciphers whole files and edits the pass-phrase list in their headers. Work on an
 * existing file starts with ReadHeader, which fills m_phrases and stops at the payload;
 * EncryptFile fills the list itself. Payload bytes then go through Pump in chunks: a transform
 * changes them in place and a sink passes them to a SafeFileWriter, which is committed last. The
 * header and output path methods are virtual, so a derived class can change the container and keep
 * this flow. The members describe the last file handled, so operations on one object must not
 * overlap.
 */
#include "Common/Cipher/C_EncryptPC1.h"

#include "Common/FileIO/C_FilePath.h"
#include "Platform/PathBasics.h"
#include "Platform/SafeFileWriter.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// This build's key table. Changing a byte makes every file enciphered before unreadable.
constexpr C_PC1Cipher::Key kKeyTable = {0x8F, 0x17, 0x34, 0x3A, 0xED, 0xF0, 0x0B, 0x32,
                                        0x49, 0x6E, 0xEA, 0x45, 0xF8, 0x14, 0x69, 0xEE};

// The size affects only memory and the number of writes: the cipher state runs on across chunks,
// so the output is the same for any value.
constexpr size_t kChunk = 64 * 1024;

// unique_ptr does not call its deleter for a null pointer, so fclose gets only open files.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens a regular file for reading. Anything else (a folder, a pipe that would block the open, a
// device) counts as a file that cannot be opened.
FilePtr OpenInput(const char* path) {
    if (path == nullptr || *path == '\0') {
        return nullptr;
    }
    const std::string name = platform::ToSlashPath(path);
    // Without O_NONBLOCK, opening a pipe that has no writer would wait here, before its type can
    // be checked. The flag is taken off again once the file is known to be regular.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st {};
    // The type is asked of the descriptor, not of the path, so the answer is about the very file
    // that was opened.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    // The descriptor passes to the stream only when fdopen succeeds; after a failure it still has
    // to be closed by hand.
    if (file == nullptr) {
        ::close(fd);
    }
    return FilePtr(file);
}

bool IsListed(const std::vector<C_CUString>& list, const char* phrase, size_t from) {
    // A start beyond the end is cut to the list size and gives an empty range, so the result is
    // false.
    return std::any_of(list.begin() + static_cast<std::ptrdiff_t>(std::min(from, list.size())), list.end(),
                       [&](const C_CUString& entry) { return entry.str() == phrase; });
}

// Begin at the start; a step whenever the integer percentage rises; step(100) and End at the end.
class ProgressRun {
public:
    ProgressRun(I_EncryptProgress* progress, uint64_t total) : m_progress(progress), m_total(total) {
        if (m_progress != nullptr) {
            m_progress->Begin();
        }
    }
    // End sits in the destructor so that it also follows a failed read or a refused write.
    ~ProgressRun() {
        if (m_progress != nullptr) {
            m_progress->End();
        }
    }
    ProgressRun(const ProgressRun&) = delete;
    ProgressRun& operator=(const ProgressRun&) = delete;

    void Advance(size_t bytes) {
        if (m_progress == nullptr) {
            return;
        }
        // Byte by byte, so a small file reports the same jumps as a byte-wise loop would. An empty
        // payload never gets here, so the total is never 0.
        for (size_t n = 0; n < bytes; ++n) {
            ++m_done;
            // Integer division rounds down: with a total of 3 the steps are 33, 66 and 100, and
            // with 200 one comes at every second byte.
            const auto percent = static_cast<int>(m_done * 100 / m_total);
            if (percent > m_percent) {
                m_percent = percent;
                m_progress->Step(percent);
            }
        }
    }
    // A non-empty payload has already reached 100 in Advance and gets it a second time; for an
    // empty one this is the only step.
    void Finish() {
        if (m_progress != nullptr) {
            m_progress->Step(100);
        }
    }

private:
    I_EncryptProgress* m_progress;
    uint64_t m_total;
    uint64_t m_done = 0;
    int m_percent = 0;
};

} // namespace

C_PC1Cipher::Key C_EncryptPC1::MakeKey(const char* passPhrase) {
    C_PC1Cipher::Key key = kKeyTable;
    const size_t length = passPhrase == nullptr ? 0 : std::strlen(passPhrase);
    // Each table byte ends up combined with one value, the exclusive-or of all phrase bytes: for
    // "AB" that is 0x41 ^ 0x42 = 0x03. A null or empty phrase leaves the table as it is.
    for (auto& k : key) {
        for (size_t n = 0; n < length; ++n) {
            k = static_cast<uint8_t>(k ^ static_cast<uint8_t>(passPhrase[n]));
        }
    }
    return key;
}

void C_EncryptPC1::Release() {
    // The object must have been created with new, and must not be used after this call.
    delete this;
}

void C_EncryptPC1::EncryptBuffer(const BYTE* source, BYTE* destination, DWORD length) {
    // A new cipher per call makes each buffer a stream of its own. Data has to be deciphered in
    // the same pieces in which it was enciphered.
    C_PC1Cipher cipher(MakeKey(kDefaultPassPhrase));
    cipher.Encrypt(source, destination, length);
}

void C_EncryptPC1::DecryptBuffer(const BYTE* source, BYTE* destination, DWORD length) {
    C_PC1Cipher cipher(MakeKey(kDefaultPassPhrase));
    cipher.Decrypt(source, destination, length);
}

bool C_EncryptPC1::IsAcceptablePhrase(const char* phrase) {
    // The empty string is acceptable; null is not.
    return phrase != nullptr && std::strlen(phrase) <= kMaxPassPhrase;
}

bool C_EncryptPC1::ReadExact(std::FILE* file, void* buffer, size_t length) {
    return length == 0 || std::fread(buffer, 1, length, file) == length;
}

bool C_EncryptPC1::Remaining(std::FILE* file, uint64_t& bytes) {
    // Goes to the end and back, so on success the caller's position is unchanged.
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) {
        return false;
    }
    const long end = std::ftell(file);
    if (end < 0 || std::fseek(file, here, SEEK_SET) != 0 || end < here) {
        return false;
    }
    bytes = static_cast<uint64_t>(end - here);
    return true;
}

bool C_EncryptPC1::ReadItem(std::FILE* file, C_CUString& phrase) {
    // One cipher handles the length and then the text, because its key changes with every byte.
    // The two calls must stay in this order and share this object.
    C_PC1Cipher cipher(MakeKey(kDefaultPassPhrase));
    BYTE head[2];
    if (!ReadExact(file, head, sizeof head)) {
        return false;
    }
    cipher.Decrypt(head, head, sizeof head);
    // A length of 5 is stored as 0xA66A ^ 5 = 0xA66F, that is, bytes 6F A6 before enciphering.
    const auto length = static_cast<WORD>((head[0] | (head[1] << 8)) ^ kLengthMask);
    // Must come before the read, as text has room for exactly kMaxPassPhrase bytes.
    if (length > kMaxPassPhrase) {
        return false;
    }
    BYTE text[kMaxPassPhrase];
    if (!ReadExact(file, text, length)) {
        return false;
    }
    cipher.Decrypt(text, text, length);
    phrase = C_CUString(std::string(reinterpret_cast<const char*>(text), length));
    return true;
}

bool C_EncryptPC1::WriteItem(platform::SafeFileWriter& file, const C_CUString& phrase) {
    const std::string& text = phrase.str();
    if (text.size() > kMaxPassPhrase) {
        return false;
    }
    const auto length = static_cast<WORD>(text.size() ^ kLengthMask);
    std::string item;
    item.push_back(static_cast<char>(length & 0xff));
    item.push_back(static_cast<char>(length >> 8));
    item += text;
    // Length and text are enciphered as one run, which is what ReadItem's single cipher expects.
    C_PC1Cipher cipher(MakeKey(kDefaultPassPhrase));
    auto* bytes = reinterpret_cast<BYTE*>(item.data());
    cipher.Encrypt(bytes, bytes, item.size());
    return file.Write(item);
}

bool C_EncryptPC1::ReadHeader(std::FILE* file) {
    m_phrases.clear();
    BYTE raw[2];
    if (!ReadExact(file, raw, sizeof raw)) {
        return false;
    }
    const auto count = static_cast<WORD>((raw[0] | (raw[1] << 8)) ^ kLengthMask);
    // The format has no mark of its own: the header is accepted when every counted item reads with
    // a valid length and the rest fits 32 bits. On failure the list is emptied, so no partial list
    // remains.
    for (WORD n = 0; n < count; ++n) {
        C_CUString phrase;
        if (!ReadItem(file, phrase)) {
            m_phrases.clear();
            return false;
        }
        m_phrases.push_back(std::move(phrase));
    }
    uint64_t rest = 0;
    if (!Remaining(file, rest) || rest > UINT32_MAX) {
        m_phrases.clear();
        return false;
    }
    m_payloadLength = static_cast<DWORD>(rest);
    return true;
}

bool C_EncryptPC1::WriteCount(platform::SafeFileWriter& file, WORD count) {
    // The count is masked but not enciphered: 1 becomes 0xA66B, written as 6B A6.
    const auto value = static_cast<WORD>(count ^ kLengthMask);
    const char bytes[2] = {static_cast<char>(value & 0xff), static_cast<char>(value >> 8)};
    return file.Write(std::string_view(bytes, sizeof bytes));
}

bool C_EncryptPC1::WriteName(platform::SafeFileWriter& file, const char* name) {
    return WriteItem(file, C_CUString(name));
}

bool C_EncryptPC1::WriteHeader(platform::SafeFileWriter& file) {
    if (m_phrases.size() > UINT16_MAX || !WriteCount(file, static_cast<WORD>(m_phrases.size()))) {
        return false;
    }
    return std::all_of(m_phrases.begin(), m_phrases.end(),
                       [&](const C_CUString& phrase) { return WriteName(file, phrase.c_str()); });
}

void C_EncryptPC1::MakeOutputPath(const char* source, const char* /*hint*/, C_CUString& path) {
    C_FilePath parts;
    parts.Split(source);
    path = parts.GetDrive() + parts.GetFolder() + parts.GetName() + ".wmd";
}

int C_EncryptPC1::CheckPassPhrase(const char* passPhrase) const {
    // Without listed phrases the file opens for anyone, even with a null phrase.
    if (m_phrases.empty()) {
        return kDone;
    }
    // Any listed phrase will do, not just the owner's. It only grants access; the payload key
    // comes from the first entry.
    if (passPhrase == nullptr || !IsListed(m_phrases, passPhrase, 0)) {
        return kPhraseRefused;
    }
    return kDone;
}

int C_EncryptPC1::Pump(std::FILE* in, uint64_t length, I_EncryptProgress* progress,
                       const std::function<void(BYTE*, size_t)>& transform, const Sink& sink) {
    ProgressRun run(progress, length);
    // A short file gets a buffer of its own size. 150000 bytes pass as 65536, 65536 and 18928; a
    // length of 0 gives an empty buffer and skips the loop.
    std::vector<BYTE> chunk(static_cast<size_t>(std::min<uint64_t>(length, kChunk)));
    while (length > 0) {
        const auto size = static_cast<size_t>(std::min<uint64_t>(length, chunk.size()));
        if (!ReadExact(in, chunk.data(), size)) {
            return kCannotOpenInput;
        }
        transform(chunk.data(), size);
        // Progress moves only after the sink has accepted the chunk.
        if (!sink(chunk.data(), size)) {
            return kCannotCreateOutput;
        }
        run.Advance(size);
        length -= size;
    }
    run.Finish();
    return kDone;
}

int C_EncryptPC1::DecryptPayload(std::FILE* file, I_EncryptProgress* progress, const Sink& sink) {
    uint64_t rest = 0;
    if (!Remaining(file, rest)) {
        return kCannotOpenInput;
    }
    // The owner's key; with no pass phrase listed, the default one whatever the caller offered.
    C_PC1Cipher cipher(MakeKey(m_phrases.empty() ? kDefaultPassPhrase : m_phrases.front().c_str()));
    // The cipher is captured by reference, so its state carries over from chunk to chunk; a copy
    // made per chunk would garble everything after the first.
    return Pump(
        file, rest, progress, [&](BYTE* bytes, size_t size) { cipher.Decrypt(bytes, bytes, size); }, sink);
}

int C_EncryptPC1::EncryptFile(const char* source, const char* destination, const char* passPhrase,
                              I_EncryptProgress* progress) {
    FilePtr in = OpenInput(source);
    uint64_t size = 0;
    // The size has to fit the 32-bit m_payloadLength.
    if (!in || !Remaining(in.get(), size) || size > UINT32_MAX) {
        return kCannotOpenInput;
    }
    // Null means no pass phrase: the list stays empty and the default key is used. An empty string
    // is different, as it becomes a listed owner phrase.
    if (passPhrase != nullptr && !IsAcceptablePhrase(passPhrase)) {
        return kPhraseRefused;
    }
    if (destination == nullptr || *destination == '\0') {
        return kCannotCreateOutput;
    }
    platform::SafeFileWriter out(destination);
    if (!out.Open()) {
        return kCannotCreateOutput;
    }
    // List, length and name must all be set before WriteHeader, which builds the header from them.
    m_phrases.clear();
    if (passPhrase != nullptr) {
        m_phrases.emplace_back(passPhrase);
    }
    m_payloadLength = static_cast<DWORD>(size);
    m_name = platform::ToSlashPath(source);
    if (!WriteHeader(out)) {
        return kCannotCreateOutput;
    }
    C_PC1Cipher cipher(MakeKey(m_phrases.empty() ? kDefaultPassPhrase : m_phrases.front().c_str()));
    const int result = Pump(
        in.get(), size, progress, [&](BYTE* bytes, size_t length) { cipher.Encrypt(bytes, bytes, length); },
        [&](const BYTE* bytes, size_t length) {
            return out.Write(std::string_view(reinterpret_cast<const char*>(bytes), length));
        });
    // Returning without Commit leaves the target as it was.
    if (result != kDone) {
        return result;
    }
    return out.Commit() ? kDone : kCannotCreateOutput;
}

int C_EncryptPC1::DecryptFile(const char* source, C_CUString& destination, const char* passPhrase,
                              I_EncryptProgress* progress) {
    m_outputError.clear();
    FilePtr in = OpenInput(source);
    if (!in) {
        return kCannotOpenInput;
    }
    if (!ReadHeader(in.get())) {
        return kNotEnciphered;
    }
    C_CUString output;
    // On entry destination is the caller's hint. This has to follow ReadHeader, since an override
    // may need the stored name in m_name.
    MakeOutputPath(platform::ToSlashPath(source).c_str(), destination.c_str(), output);
    m_name = output;
    // Checked before the writer is opened, so a refused phrase creates no output.
    if (const int check = CheckPassPhrase(passPhrase); check != kDone) {
        return check;
    }
    if (output.IsEmpty()) {
        return kCannotCreateOutput;
    }
    platform::SafeFileWriter out(output.str());
    if (!out.Open()) {
        m_outputError = out.Error();
        return kCannotCreateOutput;
    }
    const int result = DecryptPayload(in.get(), progress, [&](const BYTE* bytes, size_t length) {
        return out.Write(std::string_view(reinterpret_cast<const char*>(bytes), length));
    });
    if (result != kDone) {
        m_outputError = out.Error();
        return result;
    }
    if (!out.Commit()) {
        m_outputError = out.Error();
        return kCannotCreateOutput;
    }
    // Changed only on full success; after a failure the caller still has the hint.
    destination = output;
    return kDone;
}

int C_EncryptPC1::Rewrite(const char* path, std::FILE* in, bool recipher) {
    uint64_t rest = 0;
    if (!Remaining(in, rest)) {
        return kCannotOpenInput;
    }
    // Set before WriteHeader, because a header may carry the payload length.
    m_payloadLength = static_cast<DWORD>(rest);
    platform::SafeFileWriter out(platform::ToSlashPath(path));
    if (!out.Open() || !WriteHeader(out)) {
        return kCannotCreateTemp;
    }
    // Only a file without pass phrases is enciphered anew, and its payload has the default key.
    C_PC1Cipher from(MakeKey(kDefaultPassPhrase));
    // Needs at least one listed phrase. AddPhrase appends before calling and RemovePhrase keeps
    // the first entry, so both meet this.
    C_PC1Cipher to(MakeKey(m_phrases.front().c_str()));
    const int result = Pump(
        in, rest, nullptr,
        [&](BYTE* bytes, size_t length) {
            // Without recipher the bytes pass unchanged, which is right only while the owner, and
            // so the payload key, stays the same. Both ciphers live outside the lambda to keep
            // their streams running across chunks.
            if (recipher) {
                from.Decrypt(bytes, bytes, length);
                to.Encrypt(bytes, bytes, length);
            }
        },
        [&](const BYTE* bytes, size_t length) {
            return out.Write(std::string_view(reinterpret_cast<const char*>(bytes), length));
        });
    if (result != kDone) {
        // Here the output is the temporary file, so the sink's failure gets the same code as a
        // failed open or commit.
        return result == kCannotCreateOutput ? kCannotCreateTemp : result;
    }
    return out.Commit() ? kDone : kCannotCreateTemp;
}

int C_EncryptPC1::AddPhrase(const char* path, const char* ownerPhrase, const char* newPhrase) {
    FilePtr in = OpenInput(path);
    if (!in) {
        return kCannotOpenInput;
    }
    if (!ReadHeader(in.get())) {
        return kNotEnciphered;
    }
    if (!m_phrases.empty()) {
        // Only the first entry counts as owner; another listed phrase may open the file but not
        // change the list.
        if (ownerPhrase == nullptr || m_phrases.front().str() != ownerPhrase) {
            return kPhraseRefused;
        }
        // This also turns away null, which the comparison in IsListed could not take.
        if (!IsAcceptablePhrase(newPhrase) || m_phrases.size() >= UINT16_MAX) {
            return kPhraseRefused;
        }
        if (IsListed(m_phrases, newPhrase, 0)) {
            return kCannotOpenInput;
        }
        // Appended at the end so that the owner stays first.
        m_phrases.emplace_back(newPhrase);
        return Rewrite(path, in.get(), false);
    }
    // No owner yet: the new pass phrase becomes the owner and the payload takes its key. The file
    // keeps its stored name; nothing plain ever reaches the disk.
    if (!IsAcceptablePhrase(newPhrase)) {
        return kPhraseRefused;
    }
    m_phrases.emplace_back(newPhrase);
    const int result = Rewrite(path, in.get(), true);
    return result == kDone ? kCannotOpenInput : result;
}

int C_EncryptPC1::RemovePhrase(const char* path, const char* ownerPhrase, const char* phrase) {
    FilePtr in = OpenInput(path);
    if (!in) {
        return kCannotOpenInput;
    }
    if (!ReadHeader(in.get())) {
        return kNotEnciphered;
    }
    if (m_phrases.empty()) {
        return kDone;
    }
    if (ownerPhrase == nullptr || m_phrases.front().str() != ownerPhrase) {
        return kPhraseRefused;
    }
    if (phrase == nullptr) {
        return kPhraseNotFound;
    }
    // The search starts at the second entry, which exists as a position because the list is not
    // empty here. With "A" and "B" listed, removing "A" therefore gives kPhraseNotFound.
    const auto found = std::find_if(m_phrases.begin() + 1, m_phrases.end(),
                                    [&](const C_CUString& entry) { return entry.str() == phrase; });
    if (found == m_phrases.end()) {
        return kPhraseNotFound;
    }
    m_phrases.erase(found);
    return Rewrite(path, in.get(), false);
}

int C_EncryptPC1::GetNameList(const char* path, std::string& buffer) {
    FilePtr in = OpenInput(path);
    if (!in) {
        return kCannotOpenInput;
    }
    if (!ReadHeader(in.get())) {
        return kNotEnciphered;
    }
    // The caller's buffer is left alone until the header has been read. "ab" and "c" then give ab,
    // NUL, c, NUL, NUL; an empty list gives two NULs.
    buffer.clear();
    for (const auto& phrase : m_phrases) {
        buffer += phrase.str();
        buffer.push_back('\0');
    }
    buffer.push_back('\0');
    if (m_phrases.empty()) {
        buffer.push_back('\0');
    }
    return kDone;
}

bool C_EncryptPC1::GetNameListSize(const char* path, WORD& count, int& bytes) {
    FilePtr in = OpenInput(path);
    if (!in) {
        // An unreadable path counts as answered, with count and bytes untouched, so the caller has
        // to preset them.
        return true;
    }
    if (!ReadHeader(in.get())) {
        return false;
    }
    // Two is the exact size for an empty list. Each phrase adds its length and a NUL, so "ab" and
    // "c" give 2 + 3 + 2 = 7, one more than GetNameList fills.
    int total = 2;
    for (const auto& phrase : m_phrases) {
        total += phrase.GetLength() + 1;
    }
    count = static_cast<WORD>(m_phrases.size());
    bytes = total;
    return true;
}
