// The start of the process: its arguments and its standard streams.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Sets up the standard streams before anything is read or written: bytes
// in and out exactly as they are (no line-ending translation), and UTF-8
// shown as such in a console window. exitNow undoes what it changed.
void startProcess();

// The program's arguments in UTF-8, the program name first. On Windows they
// are read from the wide command line, whatever the console's code page.
std::vector<std::string> arguments(int argc, char** argv);

}  // namespace platform
