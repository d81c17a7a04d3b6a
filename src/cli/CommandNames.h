#pragma once
// Which command lines are terminal commands rather than the window, decided before anything else is
// loaded: the program's launcher links nothing but the C library.
#include <string_view>

namespace ravo {

// True when the first argument (after the program's name) asks for a terminal command. Anything else
// that looks like an option is one the user got wrong: better a usage line than a window.
inline bool NamesTerminalCommand(std::string_view first) {
  for (std::string_view command : {"login", "logout", "status", "run", "help"})
    if (first == command) return true;
  return !first.empty() && first.front() == '-';
}

}  // namespace ravo
