#pragma once
// The standard streams and the command line of a console program.

#include <cstddef>
#include <string>
#include <vector>

namespace corvane::platform {

// Prepares the process for UTF-8 text: the arguments as UTF-8 (on Windows taken from the
// wide command line, whatever the code page), standard output as bytes without any
// translation of line ends, and a console that shows UTF-8. Call once, first in main.
std::vector<std::string> StartConsoleProgram(int argc, char** argv);

// What WriteStandardOutput returns when the reader went away (a closed pipe), and when
// there is no standard output open for writing (closed, or open for reading only).
inline constexpr int kReaderGone = -1;
inline constexpr int kNotOpenForWriting = -2;

// Writes all n bytes to standard output. 0 when they went out, kReaderGone for a closed
// pipe, kNotOpenForWriting, or else the IoCode of the failure (kDiskFull, ...).
int WriteStandardOutput(const char* data, std::size_t n) noexcept;

// Whether standard error is a terminal (a console window on Windows), where a progress bar
// may be drawn.
bool StandardErrorIsTerminal() noexcept;

}  // namespace corvane::platform
