// The script the program leaves behind when the user took an update: started at exit, it waits
// until this very process has ended (other instances of the program keep running, whatever they
// are doing) and then runs the installers one after the other.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Writes the script ("#!/bin/sh", mode 0700) at `path`: wait for process `programId` to end,
// then each installer in order, each only when the one before it exited 0. Every path is quoted
// for the shell. False with `error` set when the file could not be written.
bool WriteInstallerScript(const std::string& path, pid_t programId,
                          const std::vector<std::string>& installers, std::string& error);

// Starts the script in a session of its own, so it outlives the program and the terminal the
// program may have been started from; not waited for. False (and logged) when it is no regular
// file or could not be started. For the application's exit.
bool StartInstallerScript(const std::string& path);
