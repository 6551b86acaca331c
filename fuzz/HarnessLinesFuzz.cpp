// DeepSeek Harness log lines, uncompressed.
#include "FuzzInput.h"
#include "sessions/readers/HarnessLog.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AgentEvent seed;
    seed.source = sources::kHarness;
    seed.session = "ses_2f8c1d7e9a";
    seed.date = kDistantPast;
    // A new log is built for each input, so no header, approval or question from an earlier run
    // carries over.
    HarnessLog log(seed);
    log.parse(fuzz::bytesOf(data, size), HarnessLog::Compression::none);
    return 0;
}
