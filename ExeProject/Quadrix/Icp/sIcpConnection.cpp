/*
 * Packs a connection record into nine text fields parted by newlines and unpacks it again; both
 * methods must keep the same field order.
 */
#include "Icp/sIcpConnection.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

// A newline inside a text would add a field and make Parse refuse the payload. Each break
// character becomes one space, so "\r\n" leaves two.
std::string OneLine(const std::string& text) {
    std::string line = text;
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return line;
}

} // namespace

std::string sIcpConnection::Serialize() const {
    std::ostringstream out;
    out << (FindDongle ? 1 : 0) << '\n'
        << (FindBoard ? 1 : 0) << '\n'
        << ICPMode << '\n'
        << OneLine(FirmwareVersion) << '\n'
        << OneLine(BoardName) << '\n'
        << OneLine(CIDText) << '\n'
        << OneLine(PDIDText) << '\n'
        << OneLine(LockStatus) << '\n'
        << BoardFlashSize;
    return out.str();
}

bool sIcpConnection::Parse(const std::string& payload) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t end = payload.find('\n'); end != std::string::npos; end = payload.find('\n', start)) {
        fields.push_back(payload.substr(start, end - start));
        start = end + 1;
    }
    // No newline follows the last field, so it is whatever remains. An empty payload thus yields
    // one empty field and is refused.
    fields.push_back(payload.substr(start));
    if (fields.size() != 9) {
        return false;
    }
    FindDongle = fields[0] == "1";
    FindBoard = fields[1] == "1";
    ICPMode = std::atoi(fields[2].c_str());
    FirmwareVersion = fields[3];
    BoardName = fields[4];
    CIDText = fields[5];
    PDIDText = fields[6];
    LockStatus = fields[7];
    BoardFlashSize = static_cast<DWORD>(std::strtoul(fields[8].c_str(), nullptr, 10));
    return true;
}
