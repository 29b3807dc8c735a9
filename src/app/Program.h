#pragma once
// The program body: the two windows created in order, the stored playlist
// loaded (or the file named on the command line taken instead), the first
// entry played, the message loop run, and an orderly end whatever ended the
// loop (the main window's close, a termination signal, the session's end).

#include "app/Settings.h"

#include <string>
#include <vector>

namespace cadenzo::app {

// Runs Cadenzo with `paths` until it ends; `arguments` are the command line
// after the program name. Needs a QApplication. Returns the exit code.
int RunProgram(const ProgramPaths& paths, const std::vector<std::string>& arguments);

} // namespace cadenzo::app
