// Plan usage replies, for every endpoint.
#include "FuzzInput.h"
#include "usage/plans/PlanEndpoint.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto& all = PlanEndpoint::allCases();
    // The range comes from the list itself, so an endpoint added to allCases() is covered without
    // a change here.
    auto [index, body] = fuzz::variantOf(data, size, all.size());
    PlanEndpoint endpoint = all[index];
    endpoint.windows(body, fuzz::kNow);
    endpoint.currentWindows(body, fuzz::kNow);
    return 0;
}
