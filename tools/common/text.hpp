// Small helpers for the text of /proc's and /sys's files, shared by every
// program that reads them.
#pragma once

#include <string>

namespace heat2d {

// `s` without the blanks (spaces, tabs, line ends) at its ends, as the
// values of /proc's files and the MPI library's version text come padded.
std::string trim(const std::string& s);

} // namespace heat2d
