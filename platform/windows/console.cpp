/*
 * Prepares the console for UTF-8 text and unchanged bytes, and writes to standard output by
 * handle, past the buffer of stdio. Failures of a write come back as codes, not exceptions.
 */
#include "platform/console.h"

#include "platform/windows/native.h"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>

namespace corvane::platform {

// The arguments come from the wide command line, as argv may have lost characters in the ANSI code
// page; argv serves only when the split fails.
std::vector<std::string> StartConsoleProgram(int argc, char** argv) {
  // Data on stdout are bytes: no "\n" becomes "\r\n" on the way.
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> arguments;
  int count = 0;
  if (LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) arguments.push_back(Utf8(wide[i]));
    ::LocalFree(wide);
    return arguments;
  }
  return {argv, argv + argc};
}

int WriteStandardOutput(const char* data, std::size_t n) noexcept {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return kNotOpenForWriting;
  while (n > 0) {
    DWORD done = 0;
    // WriteFile takes a 32-bit count, so larger data go out in pieces of at most 1 GiB.
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(n, std::size_t{1} << 30));
    if (!::WriteFile(out, data, chunk, &done, nullptr)) {
      const DWORD err = ::GetLastError();
      // The reading end of the pipe was closed, which gets its own code apart from real write
      // errors.
      if (err == ERROR_BROKEN_PIPE || err == ERROR_NO_DATA) return kReaderGone;
      return err == ERROR_INVALID_HANDLE || err == ERROR_ACCESS_DENIED ? kNotOpenForWriting : IoCodeFromWin32(err);
    }
    data += done;
    n -= done;
  }
  return 0;
}

bool StandardErrorIsTerminal() noexcept {
  DWORD mode = 0;
  // GetConsoleMode succeeds only on a console handle, so a redirected stream gives false.
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace corvane::platform
