#pragma once
// Which command lines open the window rather than the terminal program, decided before anything
// else is loaded: the program's launcher links nothing but the C library.

namespace ravo {

// True when the command line (argc as main gets it) opens the window: `ravo` alone. The window takes
// no argument, so every first word goes to the terminal program: a command, or an option or a word
// the user got wrong, which gets a usage line there rather than a window (one that, without a
// display, could only abort).
inline bool OpensWindow(int argc) { return argc <= 1; }

}  // namespace ravo
