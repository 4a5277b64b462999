/*
 * Cuts a command line in two passes with different quoting rules. SplitCommandLine reads the
 * program name itself, where a backslash has no special meaning, and passes the rest to
 * SplitCommandArguments, where backslashes can escape quotes. IsSingleArgument runs the same
 * argument pass, so its answer agrees with the real cut.
 */
#include "Links/CommandLineArgs.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

size_t SkipBlanks(std::string_view text, size_t pos) {
    while (pos < text.size() && IsBlank(text[pos])) {
        ++pos;
    }
    return pos;
}

} // namespace

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
    std::vector<std::string> args;
    size_t pos = SkipBlanks(commandLine, 0);
    if (pos == commandLine.size()) {
        return args;
    }
    std::string program;
    bool quoted = false;
    for (; pos < commandLine.size(); ++pos) {
        const char c = commandLine[pos];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && IsBlank(c)) {
            break;
        } else {
            program += c;
        }
    }
    // Pushed even when empty, so a line starting with "" still has a program entry and the
    // arguments begin at index 1.
    args.push_back(std::move(program));
    for (auto& arg : SplitCommandArguments(commandLine.substr(pos))) {
        args.push_back(std::move(arg));
    }
    return args;
}

std::vector<std::string> SplitCommandArguments(std::string_view arguments) {
    std::vector<std::string> args;
    size_t pos = 0;
    for (;;) {
        pos = SkipBlanks(arguments, pos);
        if (pos == arguments.size()) {
            return args;
        }
        std::string arg;
        bool quoted = false;
        for (;;) {
            // Backslashes are counted before it is known whether a quote follows, since their
            // meaning depends on it. Three and a quote give one backslash and a literal quote; two
            // and a quote give one backslash, and the quote switches the quoted state.
            size_t backslashes = 0;
            while (pos < arguments.size() && arguments[pos] == '\\') {
                ++backslashes;
                ++pos;
            }
            bool literal = true;
            if (pos < arguments.size() && arguments[pos] == '"') {
                if (backslashes % 2 == 0) {
                    if (quoted && pos + 1 < arguments.size() && arguments[pos + 1] == '"') {
                        ++pos; // "" inside quotes: the second one is kept
                    } else {
                        literal = false;
                        quoted = !quoted;
                    }
                }
                backslashes /= 2;
            }
            arg.append(backslashes, '\\');
            // The end of the text also closes an open quote. The argument is pushed even when
            // empty, which is how "" survives.
            if (pos == arguments.size() || (!quoted && IsBlank(arguments[pos]))) {
                break;
            }
            if (literal) {
                arg += arguments[pos];
            }
            ++pos;
        }
        args.push_back(std::move(arg));
    }
}

bool IsSingleArgument(std::string_view text, std::string_view expected) {
    const std::vector<std::string> args = SplitCommandArguments(text);
    return args.size() == 1 && args[0] == expected;
}
