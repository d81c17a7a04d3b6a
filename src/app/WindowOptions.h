#pragma once
// The window's own command line, shared by the launcher (which links nothing but the C library) and
// the window program.
namespace ravo {

// Opens the window on a code to scan, without the remembered login: what a notice of a login the
// store ended starts, from the window or from a terminal pass.
inline constexpr char kScanOption[] = "--scan";

}  // namespace ravo
