/*
 * Carries out one download job. Run takes the object's bytes from the caller or reads the file,
 * checks that the header's code range fits them, and passes the code to Internal or External by
 * job kind. Both send it piece by piece, look at the cancel event before each piece and post
 * progress after it. Source only points at bytes, so the caller's image or Run's local object has
 * to outlive the transfer. A fault found early still runs to the end of Run, where the dialog is
 * told to close unless the job was cancelled.
 */
#include "Download/C_DownloadWorker.h"

#include "Common/Log/GetAppLogger.h"
#include "Common/ObjFile/C_CodeFile.h"
#include "Common/ObjFile/C_CodeFileHeader.h"
#include "Dialogs/C_DownloadDlg.h"
#include "Download/DownloadConstants.h"
#include "Download/ObjectCodeRange.h"
#include "Session/C_PcToIce.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Restores the emulator's ISCK1 setting, then leaves bypass mode. An exception from the setting is
// only remembered, so ReturnToIceMode is still called; the result is true when both steps succeed.
bool LeaveBypass(C_PcToIce& session) {
    bool ok = true;
    try {
        session.Ice()->SetIsck1(download::kIceIsck);
    } catch (...) {
        ok = false;
    }
    return session.ReturnToIceMode() != 0 && ok;
}

} // namespace

const uint8_t* C_DownloadWorker::Source::Read(uint64_t offset, uint8_t* destination, size_t length) const {
    if (destination == nullptr) {
        return image + offset;
    }
    std::memcpy(destination, image + offset, length);
    return destination;
}

HRESULT C_DownloadWorker::Run(const sDownloadJob& job, const C_IceEvent& cancel, HWND dialog) {
    HRESULT result = E_FAIL;
    // A job without the caller's bytes reads its file whole, through the object reader, and sends
    // only an object that is whole.
    C_CodeFile object;
    Source source;
    uint64_t fileSize = 0;
    std::string fault;
    if (job.fileImage != nullptr) {
        source.image = job.fileImage;
        fileSize = job.fileSize;
    } else {
        object.Open(job.path.c_str());
        fault = object.WholeObjectFault();
        if (fault.empty()) {
            // Stepping back from the code by its offset gives the file's first byte, the origin
            // that the header copy and the transfer offsets count from.
            source.image = object.GetCode() - object.GetCodeOffset();
            fileSize = object.GetFileSize();
        }
    }
    C_CodeFileHeader header{C_CodeFileHeader::Blank{}};
    // Has to come before the copy below, which reads sizeof header bytes from the image. A missing
    // session is refused here too, because both transfers use it without a further check.
    if (fault.empty() && (job.session == nullptr || source.image == nullptr || fileSize < sizeof header)) {
        fault = "cannot read the header of \"" + job.path + "\"";
    }
    if (fault.empty()) {
        std::memcpy(static_cast<void*>(&header), source.image, sizeof header);
        // The asked length is judged against the code, which the caller's bytes may not have been.
        fault = download::CodeRangeFault(job.path, header, fileSize,
                                         job.kind == sDownloadJob::kExternal ? job.length : 0);
    }
    if (!fault.empty()) {
        GetAppLogger()->LogAt("C_DownloadDlg: %s", 1, __FILE__, __LINE__, fault.c_str());
    } else {
        const DWORD codeOffset = header.headerLength;
        // CodeRangeFault has refused lengths below 30, so this cannot wrap: a header length of
        // 0x101E leaves 0x1000 bytes to send.
        const DWORD codeLength = header.codeLength - download::kTrailerAndSums;
        if (job.kind == sDownloadJob::kExternal) {
            result =
                External(job, cancel, dialog, source, codeOffset, job.length != 0 ? job.length : codeLength);
        } else {
            result = Internal(job, cancel, dialog, source, codeOffset, codeLength);
        }
    }
    if (!cancel.IsSet()) {
        C_DownloadDlg::PostClose(dialog);
    }
    return result;
}

HRESULT C_DownloadWorker::Internal(const sDownloadJob& job, const C_IceEvent& cancel, HWND dialog,
                                   const Source& source, DWORD codeOffset, DWORD codeLength) {
    if (codeLength == 0) {
        C_DownloadDlg::PostProgress(dialog, 0, 0);
        return S_OK;
    }
    // Pieces come straight from the caller's image; a file is read piece by piece into one buffer.
    std::vector<BYTE> piece(source.image != nullptr ? 0 : std::min(codeLength, sDownloadJob::kInternalPiece));
    DWORD position = 0;
    while (position < codeLength) {
        if (cancel.IsSet()) {
            return E_FAIL;
        }
        // The last piece may be short: a code length of 0x28000 goes out as 0x20000 and then
        // 0x8000 bytes.
        const DWORD n = std::min(codeLength - position, sDownloadJob::kInternalPiece);
        const BYTE* bytes =
            source.Read(uint64_t{codeOffset} + position, piece.empty() ? nullptr : piece.data(), n);
        if (bytes == nullptr) {
            return E_FAIL;
        }
        const DWORD first = job.programBase + position;
        // The second address is inclusive: a full first piece at base 0x1000 covers 0x1000 to
        // 0x20FFF. The loop condition keeps n at 1 or more, so the range is never reversed.
        if (job.session->WriteCode(first, first + n - 1, bytes, 0, 0) != S_OK) {
            return E_FAIL;
        }
        position += n;
        C_DownloadDlg::PostProgress(dialog, codeLength, codeLength - position);
    }
    return S_OK;
}

HRESULT C_DownloadWorker::External(const sDownloadJob& job, const C_IceEvent& cancel, HWND dialog,
                                   const Source& source, DWORD codeOffset, DWORD total) {
    if (total == 0) {
        C_DownloadDlg::PostProgress(dialog, 0, 0);
        return S_OK;
    }
    C_PcToIce& session = *job.session;
    bool bypass = false;
    if (job.bypass) {
        if (session.EnterBypassMode() == 0 || session.Ice() == nullptr) {
            return E_FAIL;
        }
        bypass = true;
        try {
            session.Ice()->SetIsck1(download::kIcpIsck);
        } catch (...) {
            // Bypass mode is already on and this return skips the common exit below, so it has to
            // be left here.
            LeaveBypass(session);
            return E_FAIL;
        }
    }
    std::vector<BYTE> piece(std::min(total, sDownloadJob::kExternalPiece));
    std::vector<BYTE> back(piece.size());
    HRESULT result = S_OK;
    DWORD position = 0;
    while (result == S_OK && position < total) {
        if (cancel.IsSet()) {
            result = E_FAIL;
            break;
        }
        const DWORD n = std::min(total - position, sDownloadJob::kExternalPiece);
        if (source.Read(uint64_t{codeOffset} + position, piece.data(), n) == nullptr) {
            result = E_FAIL;
            break;
        }
        // Added in 64 bits, so a high data base cannot wrap round to a small address that would
        // pass the image size test.
        const uint64_t at = uint64_t{job.dataBase} + position;
        // The part of the piece that falls inside the image.
        if (job.image != nullptr && at < job.imageSize) {
            std::memcpy(job.image + at, piece.data(), std::min<uint64_t>(n, job.imageSize - at));
        }
        // The flash is addressed by position within the code, without the data base. The order of
        // the tests matters: the read-back follows only a good write, and the compare only a good
        // read.
        if (session.SpiFlashWrite(piece.data(), n, position) != S_OK ||
            session.SpiFlashRead(back.data(), n, position) != S_OK ||
            std::memcmp(piece.data(), back.data(), n) != 0) {
            GetAppLogger()->LogAt("C_DownloadDlg: the external flash at 0x%06lX does not hold what was sent",
                                  1, __FILE__, __LINE__, static_cast<unsigned long>(position));
            result = E_FAIL;
            // Leaves the loop instead of returning, so that the bypass exit below still runs.
            break;
        }
        position += n;
        C_DownloadDlg::PostProgress(dialog, total, total - position);
    }
    // Whatever happened, the box goes back to emulation.
    if (bypass && !LeaveBypass(session)) {
        // A complete transfer still counts as failed when the box cannot be brought back to
        // emulation.
        result = E_FAIL;
    }
    return result;
}
