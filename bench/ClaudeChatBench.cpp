// Claude Chat reader figures: the walk of an unchanged blob folder of 2000 files, and the
// full decode and parse of an 8 MiB client-state cache.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "platform/Paths.h"
#include "sessions/claude_chat/ClaudeChatBlob.h"
#include "sessions/claude_chat/ClaudeChatIndex.h"
#include "sessions/claude_chat/ClaudeChats.h"
#include "support/ChatBlobBuilder.h"
#include "support/FixtureHome.h"

namespace korvane {
namespace {

using namespace korvane::testing;

// Times how a Claude Chat blob store becomes a list of sessions. Three benchmarks share one large
// compressed blob, built on first use, and take it through decoding alone, decoding plus parsing,
// and a whole ClaudeChats read from a fixture home. The last one reads a store of many small files
// again and again with one reader that keeps its state between reads. Fixtures are built before
// the timed loops, so the figures cover only the reader's work.
std::string uuid(unsigned query, unsigned n) {
    // The pattern gives 32 hex digits and four hyphens, 36 characters plus the terminator, so 40
    // bytes are enough. Query 1 and n 10 give 00000001-0000-4000-8000-00000000000a.
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", query, n);
    return text;
}

// A cache of about 8 MiB decoded: chat list queries of 1000 conversations each, and
// message-like queries the parse only searches through.
std::string largeCache() {
    std::vector<ChatQuery> queries;
    for (unsigned q = 0; q < 16; ++q) {
        std::vector<ChatConversation> page;
        for (unsigned n = 0; n < 1000; ++n) {
            ChatConversation c;
            c.uuid = uuid(q, n);
            c.name = "Conversation " + std::to_string(n) + " about the release plan";
            // The minutes run from 10 to 59, so they have two digits without padding: n = 49 gives
            // 59 and n = 50 starts again at 10.
            c.updatedAt = "2025-03-01T10:" + std::to_string(10 + n % 50) + ":00.000000Z";
            c.lastSettledAt = c.updatedAt;
            c.model = "claude-sonnet-4";
            if (n % 3 == 0) c.project = "Project " + std::to_string(n % 17);
            page.push_back(c);
        }
        queries.push_back({pagedData({page})});
    }
    std::string cache;
    // The loop has no bound of its own. Each pass adds one query of 200 messages and encodes the
    // whole cache again; the first result above kMaxBytes ends it, and cache keeps the last one
    // that fitted.
    for (unsigned q = 0;; ++q) {
        V8Writer messages;
        messages.beginObject().oneByte("messages").beginDense(200);
        for (unsigned m = 0; m < 200; ++m) {
            messages.beginObject().oneByte("text");
            messages.utf8("Message " + std::to_string(m) + " of thread " + std::to_string(q) +
                          ": the build is green again after the fix.");
            // The counts given to the end calls must match what was written: two properties in
            // each message, 200 elements in the array, one property in the outer object.
            messages.oneByte("index").integer(static_cast<int32_t>(m)).endObject(2);
        }
        messages.endDense(200).endObject(1);
        queries.push_back({messages.bytes(), "chat_messages"});
        std::string next = chatCache(queries);
        if (next.size() > ClaudeChatBlob::kMaxBytes) break;
        cache = std::move(next);
    }
    return cache;
}

const std::string& largeBlob() {
    // A local static is built on the first call only, so callers fetch the blob before their timed
    // loop to keep the building out of it.
    static const std::string blob = compressBlob(largeCache());
    return blob;
}

void BM_DecodeAndParse8MiBCache(benchmark::State& state) {
    const std::string& blob = largeBlob();
    size_t decoded = 0, sessions = 0;
    for (auto _ : state) {
        auto value = ClaudeChatBlob::decode(blob);
        auto events = ClaudeChatIndex::parse(*value);
        decoded = value->size();
        sessions = events->size();
        benchmark::DoNotOptimize(events);
    }
    // Throughput is counted in decoded bytes, not in the smaller compressed size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * decoded));
    state.counters["decoded_MiB"] = static_cast<double>(decoded) / (1 << 20);
    state.counters["compressed_MiB"] = static_cast<double>(blob.size()) / (1 << 20);
    state.counters["sessions"] = static_cast<double>(sessions);
}
BENCHMARK(BM_DecodeAndParse8MiBCache)->Unit(benchmark::kMillisecond);

void BM_Decode8MiBCache(benchmark::State& state) {
    const std::string& blob = largeBlob();
    size_t decoded = 0;
    for (auto _ : state) {
        auto value = ClaudeChatBlob::decode(blob);
        decoded = value->size();
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * decoded));
}
BENCHMARK(BM_Decode8MiBCache)->Unit(benchmark::kMillisecond);

// The whole reader on a store whose chat index is the 8 MiB cache, read afresh each time.
void BM_FullReadOf8MiBStore(benchmark::State& state) {
    FixtureHome home;
    const std::string folder = paths::homeRelative(paths::kClaudeChatBlobs);
    home.write(folder + "/1/00/1", largeBlob());
    const size_t decoded = ClaudeChatBlob::decode(largeBlob())->size();
    ClaudeChats chats;
    for (auto _ : state) {
        // One reader serves all iterations, so what it kept from the last read has to be dropped
        // first; the unchanged-store benchmark differs by leaving this call out.
        chats.reset();
        auto events = chats.read(home.path());
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * decoded));
}
BENCHMARK(BM_FullReadOf8MiBStore)->Unit(benchmark::kMillisecond);

// 2000 blob files (20 × 10 folders of 10), one of them the chat index; nothing changes.
void BM_ReadUnchangedStoreOf2000Files(benchmark::State& state) {
    FixtureHome home;
    const std::string folder = paths::homeRelative(paths::kClaudeChatBlobs);
    V8Writer other;
    other.header().beginObject().oneByte("draft").oneByte("hello").endObject(1);
    const std::string draft = compressBlob(other.bytes());
    ChatConversation c;
    c.uuid = uuid(1, 1);
    c.name = "Chat";
    c.updatedAt = "2025-03-01T10:00:00Z";
    const std::string index = compressBlob(chatCache({{pagedData({{c}})}}));
    char name[32];
    for (int a = 0; a < 20; ++a)
        for (int b = 0; b < 10; ++b)
            for (int f = 0; f < 10; ++f) {
                // The last part is a running number from 0 to 1999 in hex, so no two files share
                // it: a = 7, b = 3, f = 5 gives 735, hence /7/03/2df, the one file that holds the
                // index.
                std::snprintf(name, sizeof name, "/%x/%02x/%x", a, b, a * 100 + b * 10 + f);
                home.write(folder + name, a == 7 && b == 3 && f == 5 ? index : draft);
            }
    ClaudeChats chats;
    // The first read stays outside the loop, so that only repeats are timed. It must find exactly
    // the one chat; after SkipWithError the loop below runs no iterations.
    auto first = chats.read(home.path());
    if (!first || first->size() != 1) state.SkipWithError("the store did not read");
    for (auto _ : state) {
        auto events = chats.read(home.path());
        benchmark::DoNotOptimize(events);
    }
    state.counters["files"] = static_cast<double>(chats.stamps().size());
    // The rate flag multiplies by the iterations and divides by the time, and kInvert turns that
    // into time per file: 2000 files in 4 ms give 2 µs.
    state.counters["per_file"] = benchmark::Counter(
        static_cast<double>(chats.stamps().size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadUnchangedStoreOf2000Files)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvane
