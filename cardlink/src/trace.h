// Trace lines of the library: printf-formatted, at most 255 characters, written to stderr
// while CARDLINK_TRACE is set in the environment.
#pragma once

namespace cardlink {

bool TraceEnabled();
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace cardlink
