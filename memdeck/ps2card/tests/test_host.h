// The card-library tests' host: answers questions as told and records what the library said.
#pragma once

#include "memdeck/core/recording_host.h"

namespace memdeck::testing {

using TestHost = RecordingHost;

}  // namespace memdeck::testing
