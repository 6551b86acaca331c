// DeepSeek Harness logs as zstd frames: the frame walk and the lines inside the frames.
// One log object across runs, as a reader keeps its decompression buffers.
#include "FuzzInput.h"
#include "sessions/readers/HarnessLog.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AgentEvent seed;
    seed.source = sources::kHarness;
    seed.session = "ses_2f8c1d7e9a";
    seed.date = kDistantPast;
    static HarnessLog log(seed);
    log.event = seed;
    log.hasHeader = false;
    log.approvals.clear();
    log.questions.clear();
    log.parse(fuzz::bytesOf(data, size), HarnessLog::Compression::zstd);
    return 0;
}
