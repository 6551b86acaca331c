#pragma once
// A small reader of the subset of V8 value serialization that the Claude web app's chat list
// uses. It steps over everything and materializes only texts, truth values, and objects and
// lists of objects under the few keys in `fields`; the value budget, the depth limit and the
// list limit bound its work on hostile input. Every failure is `unsupported`.
// A plain value over borrowed bytes (which must outlive it); one reader per query's data;
// any thread.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Expected.h"
#include "core/MonitorFailure.h"

namespace korvane {

struct ChatValue {
    // One value read: a text, a truth value, an object or a list of objects.
    struct Value {
        enum class Kind { text, truth, object, list };
        struct Member;

        Kind kind = Kind::text;
        std::string text;
        bool truth = false;
        std::vector<Member> members;  // object: kept keys in first-seen order
        std::vector<Value> elements;  // list: each element an object

        // The member under `key`, when this is an object that has it.
        const Value* find(std::string_view key) const;
        bool isText() const { return kind == Kind::text; }
        bool isTruth() const { return kind == Kind::truth; }
        bool isObject() const { return kind == Kind::object; }
        bool isList() const { return kind == Kind::list; }
    };

    using Result = Expected<std::optional<Value>, MonitorFailure>;

    static constexpr int kMaxDepth = 23;
    static constexpr int64_t kBudget = 120000;
    static constexpr uint64_t kMaxElements = 4096;
    static constexpr uint64_t kMaxText = 4096;

    // The only keys whose values objects keep.
    static const std::set<std::string, std::less<>>& fields();

    std::string_view bytes;
    uint64_t position = 0;
    int64_t budget = kBudget;  // values still allowed; object keys and array indices count

    // One unsigned LEB128 number of at most five bytes.
    Expected<uint64_t, MonitorFailure> number();
    // One complete value at `position`, nested at `depth`; with `keep` false it is only
    // stepped over (truth values still come back).
    Result value(int depth, bool keep);

  private:
    Result text(bool keep, uint8_t tag);
    Result object(int depth, bool keep);
    Result denseArray(int depth, bool keep);
    Result sparseArray(int depth, bool keep);
    bool atEnd() const { return position >= bytes.size(); }
};

struct ChatValue::Value::Member {
    std::string key;
    Value value;
};

}  // namespace korvane
