/*
 * Finds newer versions of a tool, downloads and unpacks their installers and writes the script
 * that runs them. Start checks names, folder and tools, then starts a thread whose ThreadBody acts
 * on m_nState: wait, check, rest while the offer is open, update, or end. RequestUpdate and
 * RemindLater steer it by changing that state, and Send carries results to the window. m_textLock
 * guards the texts the getters copy; m_entries and m_pending belong to the thread's own steps,
 * Check filling them and Update working through m_pending.
 */
#include "App/Update/CVersionChecker.h"

#include "App/Update/InstallerScript.h"
#include "App/Update/ParseVersionList.h"
#include "App/Update/UpdateNames.h"
#include "Common/Log/GetAppLogger.h"
#include "Links/CChildProcess.h"
#include "Platform/HomeFolder.h"
#include "Platform/ModuleHandle.h"
#include "Platform/SafeFileWriter.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnzipPassword = "730264";

// Measures with a null buffer first, then writes. Both strings are passed whatever the format
// holds; a surplus argument is ignored, so a format with one %s works too. More than two %s, or
// another conversion, must not be used.
std::string Format(const char* format, const std::string& a, const std::string& b = {}) {
    const int length = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str());
    std::string text(static_cast<size_t>(length), '\0');
    // The size counts one byte more than the text, for the NUL that snprintf writes; it lands on
    // the string's own terminator.
    std::snprintf(text.data(), text.size() + 1, format, a.c_str(), b.c_str());
    return text;
}

// " \tabc\r\n" gives "abc"; a text of blanks alone gives an empty string.
std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Follows links, so a link to a regular file counts. A missing path or an error gives false,
// without an exception.
bool IsFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool IsFolder(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// A missing file is no error and a failure is ignored, so callers may use it before and after a
// step alike. A link is removed itself, not its target.
void Remove(const std::string& path) {
    std::error_code error;
    fs::remove(path, error);
}

// Why a level of the install folder cannot be trusted with the installer (someone else could
// swap it between its check and its run), or empty when it can: it must be a folder of ours,
// which group and others cannot write. The base may be reached through a link (a home on
// another disk); the levels below it are ours and must be real folders.
std::string LevelDistrust(const std::string& level, bool followLink) {
    struct stat status {};
    if ((followLink ? ::stat(level.c_str(), &status) : ::lstat(level.c_str(), &status)) != 0) {
        return std::strerror(errno);
    }
    // stat has already followed a link, so only a level read with lstat can end here.
    if (S_ISLNK(status.st_mode)) {
        return "it is a symbolic link";
    }
    if (!S_ISDIR(status.st_mode)) {
        return "it is not a folder";
    }
    if (status.st_uid != ::geteuid()) {
        return "it belongs to uid " + std::to_string(status.st_uid);
    }
    // Mode 0775 has the group's write bit and is refused with "(mode 0775)"; 0755 passes.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        return std::string("group or others may write to it (mode ") + mode + ")";
    }
    return {};
}

// Reads in binary, so line ends arrive unchanged. An empty file is a success with an empty text.
bool ReadText(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The notes lie beside the archive.
std::string NotesUrl(const std::string& archiveUrl) {
    // A path ending in "/a/tool.7z" becomes "/a/README.md". A backslash counts only when there is
    // no slash at all; with neither, the result is empty and Check makes no offer.
    if (const size_t slash = archiveUrl.rfind('/'); slash != std::string::npos) {
        return archiveUrl.substr(0, slash) + "/README.md";
    }
    if (const size_t backslash = archiveUrl.rfind('\\'); backslash != std::string::npos) {
        return archiveUrl.substr(0, backslash) + "\\README.md";
    }
    return {};
}

// "a\nb" becomes "a\r\nb", the form in which the note travels to the window.
std::string ReplaceLineEnds(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (c == '\n') {
            result += "\r\n";
        } else {
            result += c;
        }
    }
    return result;
}

// This test and the next do not depend on the locale and, unlike isspace and isdigit, accept a
// negative char.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The downloader's progress line "<amount>K .......... .......... 50% 1.00M 0s": the number
// before the "%" that follows the last "K" of the form "K", blanks and dots, digits, "%", a blank.
bool ParseProgressLine(std::string_view line, int& percent) {
    // Goes from the last "K" to the first, because the speed may hold one too: in "50K ..........
    // 50% 10.0K 0s" the last "K" is followed by "0s" and fails, the first leads to 50. At position
    // 0 the search has to stop, since k - 1 would wrap round and start again from the end.
    for (size_t k = line.rfind('K'); k != std::string_view::npos;
         k = k == 0 ? std::string_view::npos : line.rfind('K', k - 1)) {
        size_t at = k + 1;
        while (at < line.size() && IsSpace(line[at])) {
            ++at;
        }
        while (at < line.size() && (line[at] == ' ' || line[at] == '.')) {
            ++at;
        }
        const size_t digits = at;
        while (at < line.size() && IsDigit(line[at])) {
            ++at;
        }
        // Needs at least one digit, then "%" and a blank after it; a line that ends with the "%"
        // is not taken as progress.
        if (at == digits || at + 1 >= line.size() || line[at] != '%' || !IsSpace(line[at + 1])) {
            continue;
        }
        percent = std::atoi(std::string(line.substr(digits, at - digits)).c_str());
        return true;
    }
    return false;
}

} // namespace

// An empty folder means the one of the running executable. The thread gets its body here but runs
// only after Start.
CVersionChecker::CVersionChecker(std::string programFolder) {
    if (programFolder.empty()) {
        programFolder = fs::path(platform::ExecutablePath()).parent_path().string();
    }
    m_strToolFolder = (fs::path(programFolder) / "wget").string();
    m_strDownloadTool = (fs::path(m_strToolFolder) / "wget.exe").string();
    m_strUnzipTool = (fs::path(m_strToolFolder) / "7z.exe").string();
    m_thread.m_BoundFunction = [this] { ThreadBody(); };
    m_thread.SetLoop(1);
}

CVersionChecker::~CVersionChecker() {
    // The thread's body uses this object's members, so it has to end before they do.
    m_thread.Stop();
}

// The thread calls the clock and the sleep without a lock, so both are to be set before Start.
void CVersionChecker::SetClock(std::function<int64_t()> clock) {
    m_clock = std::move(clock);
}

void CVersionChecker::SetSleep(std::function<void(DWORD)> sleep) {
    m_sleep = std::move(sleep);
}

void CVersionChecker::Pause(DWORD milliseconds) const {
    if (m_sleep) {
        m_sleep(milliseconds);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

// Takes effect at the next Start, which forms the install folder from it; while it is empty, the
// home folder is the base.
void CVersionChecker::SetInstallBase(std::string folder) {
    m_strInstallBase = std::move(folder);
}

void CVersionChecker::SetVersionListUrl(std::string url) {
    m_strVersionListUrl = std::move(url);
}

// Seconds of the wall clock, not of a steady clock: the next check time is kept in a file and
// compared again in a later run.
int64_t CVersionChecker::Now() const {
    if (m_clock) {
        return m_clock();
    }
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Hands out a copy, since the thread may replace the text as soon as the lock is free.
std::string CVersionChecker::GetMessage() const {
    std::lock_guard guard(m_textLock);
    return m_strMessage;
}

sVersionNotice CVersionChecker::GetShownTexts() const {
    std::lock_guard guard(m_textLock);
    return m_shown;
}

std::string CVersionChecker::GetBatchFile() const {
    std::lock_guard guard(m_textLock);
    return m_strBatchFile;
}

void CVersionChecker::SetMessage(std::string text) {
    std::lock_guard guard(m_textLock);
    m_strMessage = std::move(text);
}

// The payload moves into the message, so the receiver needs no lock to read it. Without a window
// nothing is sent, and the last text remains available through GetMessage.
void CVersionChecker::Send(Code code, std::string payload) {
    if (m_hNotify != nullptr) {
        m_hNotify->Send(platform::Message{kMessage, code, 0, std::move(payload)});
    }
}

// The log and the message take the text first; the last call moves it away.
void CVersionChecker::SendError(std::string text) {
    GetAppLogger()->LogAt("CVersionChecker, %s", 1, __FILE__, __LINE__, text.c_str());
    SetMessage(text);
    Send(CodeError, std::move(text));
}

void CVersionChecker::SendLog(std::string text) {
    SetMessage(text);
    Send(CodeLog, std::move(text));
}

// Returns 1 once the thread runs, else 0 with the reason in GetMessage. An earlier thread is
// stopped first, because the fields set below are read by it without a lock.
BOOL CVersionChecker::Start(HWND notify, std::string currentVersion, std::string toolName) {
    m_thread.Stop();
    m_hNotify = notify;
    m_strCurrentVersion = std::move(currentVersion);
    m_strToolName = std::move(toolName);
    // The version must parse, as Check compares the list with it, and the tool name becomes a
    // folder name below.
    const auto version = VersionNumber::Parse(m_strCurrentVersion);
    if (!version || !IsPlainFileName(m_strToolName)) {
        SetMessage(Format("Can't check the version \"%s\" of \"%s\".", m_strCurrentVersion, m_strToolName));
        return 0;
    }
    m_currentVersion = *version;

    std::string base = m_strInstallBase;
    if (base.empty()) {
        base = platform::HomeFolder();
    }
    if (base.empty()) {
        // A shared folder would let another user swap the installer before it runs.
        SetMessage("Can't find the home folder for the installer folder; the version check is not started.");
        return 0;
    }
    // A trailing "/" would count as one more, empty piece of the path and shift the base level in
    // MakeInstallFolder. The size test keeps a base of "/" whole.
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    m_strInstallFolder = (fs::path(base) / "Veltrane" / "Install" / m_strToolName).string();
    m_strTimeFile = (fs::path(m_strInstallFolder) / kTimeFileName).string();

    // Only a refusal ends Start here. After a failed creation the folder test below decides and
    // sets the message with the full path.
    if (MakeInstallFolder(base) == FolderRefused) {
        return 0;
    }
    // Done before the thread runs, so it cannot delete what a download has just written.
    CleanInstallFolder();
    if (!IsFolder(m_strInstallFolder)) {
        SetMessage(
            Format("Installer folder doesn't exist and create fail. Folder Path:\"%s\"", m_strInstallFolder));
        return 0;
    }
    if (!IsFile(m_strDownloadTool)) {
        SetMessage(Format("Socket tool doesn't exist. Tool Path:\"%s\"", m_strDownloadTool));
        return 0;
    }
    if (!IsFile(m_strUnzipTool)) {
        SetMessage(Format("Unzip tool doesn't exist. Tool Path:\"%s\"", m_strUnzipTool));
        return 0;
    }
    // Sets the state the thread begins with, so it has to come before m_thread.Start.
    ReadTimeFile();
    m_bFinished = false;
    m_thread.SetLoop(1);
    if (m_thread.Start() != 1) {
        SetMessage("Can't start the version check thread.");
        return 0;
    }
    return 1;
}

// Walks down the install path level by level. With the base "/home/u" the pieces "/", "home" and
// "u" give baseLevels 3: the first two are only created when missing, while "u" and the levels
// below it are also checked for owner and write rights.
CVersionChecker::FolderResult CVersionChecker::MakeInstallFolder(const std::string& base) {
    const fs::path basePath(base);
    const auto baseLevels = static_cast<size_t>(std::distance(basePath.begin(), basePath.end()));
    size_t index = 0;
    fs::path level;
    for (const auto& piece : fs::path(m_strInstallFolder)) {
        level /= piece;
        if (piece.empty()) {
            continue;
        }
        const bool ours = ++index >= baseLevels;
        if (!ours) {
            std::error_code error;
            // Looks again after a failed creation, since another process may have made the folder
            // in between.
            if (!IsFolder(level.string()) && !fs::create_directory(level, error) && !IsFolder(level.string())) {
                SendError(Format("Create directory fail. [%s]", level.string()));
                return FolderFailed;
            }
            continue;
        }
        // Ours are made private, so nobody else may enter them to swap what lies below.
        struct stat status {};
        // A level that exists already passes with EEXIST. A link passes too, so that LevelDistrust
        // can accept it for the base or name it as the reason below it.
        if ((::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) || ::lstat(level.c_str(), &status) != 0 ||
            !(S_ISDIR(status.st_mode) || S_ISLNK(status.st_mode))) {
            SendError(Format("Create directory fail. [%s]", level.string()));
            return FolderFailed;
        }
        const std::string distrust = LevelDistrust(level.string(), index == baseLevels);
        if (!distrust.empty()) {
            SendError(Format("Refuse the installer folder \"%s\": %s", level.string(), distrust));
            return FolderRefused;
        }
    }
    return FolderMade;
}

void CVersionChecker::CleanInstallFolder() {
    std::error_code error;
    // Links are removed as links; nothing outside the folder is reached through one.
    fs::recursive_directory_iterator it(m_strInstallFolder, fs::directory_options::none, error);
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        std::error_code kindError;
        const fs::file_type type = it->symlink_status(kindError).type();
        // Folders stay while the files in them go, and the time file is kept because it holds the
        // user's "ask again later". An entry whose kind cannot be read is left alone.
        if (kindError || type == fs::file_type::directory || it->path().filename() == kTimeFileName) {
            continue;
        }
        std::error_code removeError;
        fs::remove(it->path(), removeError);
    }
}

// Fills the error only when the file cannot be opened; a file of fewer than 8 bytes gives no value
// and leaves the error as it was.
std::optional<int64_t> CVersionChecker::ReadNextCheckTime(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error != nullptr) {
            *error = std::strerror(errno);
        }
        return std::nullopt;
    }
    unsigned char bytes[8] = {};
    in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    if (in.gcount() != static_cast<std::streamsize>(sizeof bytes)) {
        return std::nullopt;
    }
    uint64_t value = 0;
    // The lowest byte comes first, as RemindLater writes it, whatever the machine's byte order: 2C
    // 01 and six zeros give 0x012C, which is 300.
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | bytes[i];
    }
    return static_cast<int64_t>(value);
}

void CVersionChecker::ReadTimeFile() {
    std::string error;
    const std::optional<int64_t> next = ReadNextCheckTime(m_strTimeFile, &error);
    if (!next) {
        // Without a stored time the check is due at once. The message only informs; Start goes on.
        if (!error.empty()) {
            SetMessage(error);
        }
        m_nState = StateCheck;
        return;
    }
    m_nNextCheckTime = *next;
    m_nState = StateWaiting;
}

// Returns at once. The thread rests in steps of 1000 ms while an offer is open and starts the work
// in its next pass.
void CVersionChecker::RequestUpdate() {
    m_nState = StateUpdate;
}

void CVersionChecker::RemindLater() {
    const int64_t next = Now() + kRemindSeconds;
    // Set in memory as well, so this run waits even when the file cannot be written; only a later
    // start would then not know of the wait.
    m_nNextCheckTime = next;
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i) {
        bytes[static_cast<size_t>(i)] = static_cast<char>(static_cast<uint64_t>(next) >> (8 * i));
    }
    std::string error;
    if (!platform::SafeFileWriter::WriteFile(m_strTimeFile, bytes, &error,
                                             platform::SafeFileWriter::Links::Refuse)) {
        SetMessage(error);
    }
    // Last, so whoever sees the wait sees its time file too.
    m_nState = StateWaiting;
}

BOOL CVersionChecker::Stop() {
    return m_thread.Stop();
}

// One pass of the thread's loop handles one state. The pauses are short so that a new state or a
// stop is noticed soon.
void CVersionChecker::ThreadBody() {
    int32_t state = m_nState.load();
    switch (state) {
    case StateWaiting:
        Pause(1000);
        if (Now() >= m_nNextCheckTime.load()) {
            // Changes the state only if it is still StateWaiting, so a request that came in during
            // the pause is not overwritten.
            m_nState.compare_exchange_strong(state, StateCheck);
        }
        break;
    case StateCheck:
        // Set before the work, so each early return in Check leads to the end of the thread in the
        // next pass; only a completed offer moves on to StateOffered.
        m_nState = StateFinished;
        Check();
        break;
    case StateOffered:
        Pause(1000);
        break;
    case StateUpdate:
        // Set first here too: whether Update succeeds or gives up, the state is already the one
        // that ends the loop.
        m_nState = StateFinished;
        Update();
        break;
    default:
        // Ends the repetition; Start sets the loop back to 1 for another run.
        m_thread.SetLoop(0);
        m_bFinished = true;
        break;
    }
}

// Update joins both file names to the install folder, so each must be a plain name. A refused
// entry is reported and left out, and the others are still considered.
bool CVersionChecker::IsEntryUsable(const sVersionEntry& entry) {
    if (!IsSafeDownloadUrl(entry.Url)) {
        SendError(Format("Refuse the download address of version %s. URL Path:\"%s\"", entry.VersionText,
                         entry.Url));
        return false;
    }
    const std::string archive = UrlFileName(entry.Url);
    if (!IsPlainFileName(archive)) {
        SendError(Format("Refuse the file name \"%s\" of version %s.", archive, entry.VersionText));
        return false;
    }
    if (!IsPlainFileName(entry.InstallerName)) {
        SendError(
            Format("Refuse the file name \"%s\" of version %s.", entry.InstallerName, entry.VersionText));
        return false;
    }
    return true;
}

void CVersionChecker::Check() {
    m_entries.clear();
    m_pending.clear();
    {
        std::lock_guard guard(m_textLock);
        m_strMessage.clear();
        // The newest version and the note stay empty until the notes have been read.
        m_shown = sVersionNotice{m_strToolName, m_strCurrentVersion, {}, {}};
        m_progress = sVersionProgress{};
    }
    if (!IsFolder(m_strInstallFolder)) {
        SendError(Format("Can't create folder. Folder Path:\"%s\"", m_strInstallFolder));
        return;
    }
    const std::string listPath = (fs::path(m_strInstallFolder) / "Version.txt").string();
    // The destructor removes the list on each way out of Check. It refers to listPath, which is
    // declared before it and so lives longer.
    struct RemoveList {
        const std::string& path;
        ~RemoveList() { Remove(path); }
    } removeList{listPath};
    if (!Download(m_strVersionListUrl, listPath, false)) {
        return;
    }
    std::string list;
    ReadText(listPath, list);
    m_entries = ParseVersionList(list);
    if (m_entries.empty()) {
        SendError(Format("Can't collect any version information on file path \"%s\"", listPath));
        return;
    }
    for (const auto& entry : m_entries) {
        // The name is compared without regard to case. The version must be strictly greater, so
        // the installed one is not offered again.
        if (::strcasecmp(entry.ToolName.c_str(), m_strToolName.c_str()) == 0 &&
            entry.Version > m_currentVersion && IsEntryUsable(entry)) {
            m_pending.push_back(entry);
        }
    }
    // Oldest first: the installers run in version order and the notice names the newest.
    std::stable_sort(m_pending.begin(), m_pending.end(),
                     [](const sVersionEntry& a, const sVersionEntry& b) { return a.Version < b.Version; });
    // Nothing newer: no notice goes out, and the state stays StateFinished.
    if (m_pending.empty()) {
        return;
    }
    const sVersionEntry& latest = m_pending.back();
    const std::string notesUrl = NotesUrl(latest.Url);
    const std::string notesPath = (fs::path(m_strInstallFolder) / "README.md").string();
    // No notes, no offer: a failed download has already been reported by Download.
    if (notesUrl.empty() || !Download(notesUrl, notesPath, false)) {
        return;
    }
    std::string note;
    if (!ReadText(notesPath, note)) {
        SendError(std::strerror(errno));
        return;
    }
    Remove(notesPath);
    sVersionNotice shown;
    {
        std::lock_guard guard(m_textLock);
        m_shown.LatestVersion = latest.VersionText;
        m_shown.Note = ReplaceLineEnds(note);
        // Copied under the lock, so packing and sending can run without it.
        shown = m_shown;
    }
    // Before the notice goes out, so a quick Yes is not overwritten.
    m_nState = StateOffered;
    Send(CodeUpdateAvailable, shown.Pack());
}

// Runs the download tool and passes on what it prints, as progress or as log lines. True means
// that the tool exited by itself with code 0 and the target is a file; a failure has then been
// reported to the window.
bool CVersionChecker::Download(const std::string& url, const std::string& target, bool withProgress) {
    if (!IsFile(m_strDownloadTool)) {
        SendError(Format("Socket tool doesn't exist. Tool Path:\"%s\"", m_strDownloadTool));
        return false;
    }
    if (!IsSafeDownloadUrl(url)) {
        SendError(Format("Can't download file from URL. URL Path:\"%s\"", url));
        return false;
    }
    // A file left from before must not pass for the new one in the test at the end.
    Remove(target);
    SendLog("[Run Command] " + Format("\"%s\" \"%s\"", m_strDownloadTool, url) +
            Format(" --output-document=\"%s\"", target));
    {
        std::lock_guard guard(m_textLock);
        m_progress.Text = Format("Download [%s]...", UrlFileName(url));
        m_progress.Percent = 0;
    }

    CChildProcess child;
    child.SetWorkingFolder(m_strToolFolder);
    // Gives the child a test for the thread's stop, so that a long download need not hold up Stop.
    child.SetStopCheck([this] { return m_thread.IsRunning() != 1; });
    // The arguments go to the tool as separate items; the quoted command line sent above is for
    // the log only.
    if (child.RunArguments({m_strDownloadTool, url, "--output-document=" + target}) != 1) {
        GetAppLogger()->LogAt("CVersionChecker::Download, %s", 1, __FILE__, __LINE__,
                              child.GetStartError().c_str());
    } else {
        std::string line;
        while (child.ReadLine(line) == 1) {
            line = Trim(line);
            if (line.empty()) {
                continue;
            }
            const bool looksLikeProgress =
                line.find('K') != std::string::npos && line.find("..........") != std::string::npos &&
                line.find('%') != std::string::npos && line.find('s') != std::string::npos;
            int percent = 0;
            // A line that looks like progress but does not parse goes to the log, as do all lines
            // when no progress is wanted, which is how the list and the notes are fetched.
            if (withProgress && looksLikeProgress) {
                if (ParseProgressLine(line, percent)) {
                    sVersionProgress progress;
                    {
                        std::lock_guard guard(m_textLock);
                        m_progress.Percent = percent;
                        progress = m_progress;
                    }
                    Send(CodeProgress, progress.Pack());
                    continue;
                }
            }
            SendLog(line);
        }
    }
    // The downloader leaves an empty file behind when it fails: only its exit code tells.
    const bool done =
        child.GetEndState() == CChildProcess::EndState::Exited && child.GetExitCode() == 0 && IsFile(target);
    // Closed only after the end state and the exit code have gone into the result.
    child.Close();
    if (!done) {
        SendError(Format("Can't download file from URL. URL Path:\"%s\"", url));
    }
    return done;
}

// Needs the tool, the archive and the target folder to exist, and reports which one is missing.
// Success rests on the exit code; whether the expected installer came out is tested by Update.
bool CVersionChecker::Unpack(const std::string& archive, const std::string& folder) {
    if (!IsFile(m_strUnzipTool)) {
        SendError(Format("Unzip tool doesn't exist. Tool Path:\"%s\"", m_strUnzipTool));
        return false;
    }
    if (!IsFile(archive)) {
        SendError(Format("Zip file doesn't exist. File Path:\"%s\"", archive));
        return false;
    }
    if (!IsFolder(folder)) {
        SendError(Format("Unzip folder doesn't exist. Folder Path:\"%s\"", folder));
        return false;
    }
    SendLog("[Run Command] " + Format("\"%s\" x \"%s\"", m_strUnzipTool, archive) +
            Format(" -o\"%s\" -p%s -y", folder, kUnzipPassword));
    CChildProcess child;
    child.SetWorkingFolder(m_strToolFolder);
    child.SetStopCheck([this] { return m_thread.IsRunning() != 1; });
    // "-y" answers the tool's questions with yes, so it does not wait for input. "-o" and "-p"
    // take their values without a blank between.
    if (child.RunArguments(
            {m_strUnzipTool, "x", archive, "-o" + folder, std::string("-p") + kUnzipPassword, "-y"}) != 1) {
        GetAppLogger()->LogAt("CVersionChecker::Unpack, %s", 1, __FILE__, __LINE__,
                              child.GetStartError().c_str());
    } else {
        std::string line;
        while (child.ReadLine(line) == 1) {
            if (!Trim(line).empty()) {
                SendLog(line);
            }
        }
    }
    const bool done = child.GetEndState() == CChildProcess::EndState::Exited && child.GetExitCode() == 0;
    child.Close();
    if (!done) {
        SendError(Format("Unzip file fail. File Path:\"%s\"", archive));
    }
    return done;
}

// Takes the pending versions oldest first. The first failure ends the update before the script is
// written, so an incomplete set of installers is not handed on.
void CVersionChecker::Update() {
    std::vector<std::string> installers;
    for (const auto& entry : m_pending) {
        const std::string archive = (fs::path(m_strInstallFolder) / UrlFileName(entry.Url)).string();
        if (!Download(entry.Url, archive, true) || !Unpack(archive, m_strInstallFolder)) {
            return;
        }
        // Only a file the archive put into the folder itself, not one reached through a link.
        const std::string installer = (fs::path(m_strInstallFolder) / entry.InstallerName).string();
        struct stat status {};
        if (::lstat(installer.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            SendError(Format("Can't find unzip file \"%s\" from zip file \"%s\"", installer, archive));
            return;
        }
        // The installer is known to be there by now, so the archive can go; only the installer's
        // path is kept for the script.
        Remove(archive);
        installers.push_back(installer);
    }
    const std::string script = (fs::path(m_strInstallFolder) / kScriptName).string();
    std::string error;
    // Written last, when each installer is in place. It gets this process's id and the installers
    // in version order.
    if (!WriteInstallerScript(script, ::getpid(), installers, error)) {
        SendError(error);
        return;
    }
    {
        std::lock_guard guard(m_textLock);
        // Stored before the message goes out, so a receiver that calls GetBatchFile already finds
        // the path.
        m_strBatchFile = script;
    }
    Send(CodeBatchReady, script);
}
