/*
 * Loads a whole file into the caller's vector and sorts each failure into a status that the caller
 * can word itself. The steps are open, size the buffer from the open file, then fill it; every
 * failure is logged here and leaves the vector empty.
 */
#include "Writers/VoiceFiles/ReadVoiceFile.h"

#include "Links/CGangSourceFile.h"
#include "Links/FileIoCalls.h"
#include "Platform/InputFile.h"

#include <cerrno>
#include <cstring>
#include <exception>

#include "Common/Log/GetAppLogger.h"

eVoiceFileRead ReadVoiceFile(std::string_view path, std::vector<BYTE>& bytes) {
    bytes.clear();
    const std::string name = CGangSourceFile::Normal(path);
    platform::InputFile file;
    if (!file.Open(name)) {
        GetAppLogger()->LogAt("ReadVoiceFile, %s", 1, __FILE__, __LINE__, file.Error().c_str());
        return file.GetStatus() == platform::InputFile::Status::Missing ? eVoiceFileRead::Missing
                                                                        : eVoiceFileRead::OpenFailed;
    }
    try {
        // The length comes from the file, so a huge one can make the allocation throw; the
        // exception ends here and becomes a status.
        bytes.resize(static_cast<size_t>(file.Size()));
    } catch (const std::exception&) { // bad_alloc, length_error
        GetAppLogger()->LogAt("ReadVoiceFile, %s: 0x%llX bytes do not fit in memory", 1, __FILE__, __LINE__,
                              name.c_str(), static_cast<unsigned long long>(file.Size()));
        return eVoiceFileRead::NoMemory;
    }
    bool failed = false;
    const size_t read = links::ReadFull(file.Handle(), bytes.data(), bytes.size(), failed);
    if (failed || read != bytes.size()) {
        GetAppLogger()->LogAt("ReadVoiceFile, %s: 0x%zX of 0x%zX bytes read%s%s", 1, __FILE__, __LINE__,
                              name.c_str(), read, bytes.size(), failed ? ", " : "",
                              failed ? std::strerror(errno) : "");
        // The partly filled buffer is emptied only after the log line has used its size.
        bytes.clear();
        return failed ? eVoiceFileRead::ReadFailed : eVoiceFileRead::Short;
    }
    return eVoiceFileRead::Ok;
}
