/*
 * Packs the notice and progress records into one string and reads them back. Both directions rely
 * on the same field order, and Unpack cuts fields off the front of a view that shrinks with each
 * NextField call.
 */
#include "App/Update/VersionCheckPayload.h"

#include <charconv>

namespace {

// Fields are separated by a zero byte; the last field takes the rest, zero bytes included.
std::string_view NextField(std::string_view& payload, bool last) {
    if (last) {
        const std::string_view field = payload;
        payload = {};
        return field;
    }
    const size_t end = payload.find('\0');
    const std::string_view field = payload.substr(0, end);
    // With "a\0b" the field is "a" and "b" remains. Without a zero byte the field takes everything
    // and later fields come out empty.
    payload.remove_prefix(end == std::string_view::npos ? payload.size() : end + 1);
    return field;
}

} // namespace

std::string sVersionNotice::Pack() const {
    std::string payload = ToolName;
    // Only Note may hold a zero byte; one in an earlier field would shift those after it.
    for (const std::string* field : {&CurrentVersion, &LatestVersion, &Note}) {
        payload += '\0';
        payload += *field;
    }
    return payload;
}

sVersionNotice sVersionNotice::Unpack(std::string_view payload) {
    sVersionNotice notice;
    notice.ToolName = NextField(payload, false);
    notice.CurrentVersion = NextField(payload, false);
    notice.LatestVersion = NextField(payload, false);
    notice.Note = NextField(payload, true);
    return notice;
}

std::string sVersionProgress::Pack() const {
    return std::to_string(Percent) + '\0' + Text;
}

sVersionProgress sVersionProgress::Unpack(std::string_view payload) {
    sVersionProgress progress;
    const std::string_view number = NextField(payload, false);
    // Percent stays 0 when the field does not start with a number.
    std::from_chars(number.data(), number.data() + number.size(), progress.Percent);
    progress.Text = NextField(payload, true);
    return progress;
}
