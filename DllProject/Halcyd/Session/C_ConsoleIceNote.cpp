/*
 * Turns a note's text and percentage into console lines, for a session that was given no note.
 */
#include "Session/I_IceNote.h"

#include "IceCmd/IcePrompt.h"

#include <string>

void C_ConsoleIceNote::Open(std::string_view text) {
    IceConsoleLine(text);
}

void C_ConsoleIceNote::Percent(int percent) {
    IceConsoleLine("Progress: " + std::to_string(percent) + "%");
}

C_ConsoleIceNote& C_ConsoleIceNote::Instance() {
    static C_ConsoleIceNote note;
    return note;
}
