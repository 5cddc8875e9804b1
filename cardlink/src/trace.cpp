#include "trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace cardlink {

bool TraceEnabled() { return std::getenv("CARDLINK_TRACE") != nullptr; }

void Trace(const char* format, ...) {
  if (!TraceEnabled()) return;
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fputs(line, stderr);
}

}  // namespace cardlink
