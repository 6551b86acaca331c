#pragma once
// A serial worker whose destruction waits a bounded time: the jobs already posted get
// `bound` seconds to finish; when they do not (a read stuck on a slow disk at quit), the
// thread is left running and never joined, and `abandoned()` says so, so the process ends
// with `_exit` instead of tearing down what that thread may still touch.
//
// Ownership: owns its ThreadedSerialWorker until it is abandoned. Thread: `post` from any
// thread; construction and destruction on the owner's.

#include <atomic>
#include <memory>

#include "platform/SerialWorker.h"

namespace korvane {

class BoundedWorker final : public SerialWorker {
  public:
    explicit BoundedWorker(double bound);
    ~BoundedWorker() override;
    BoundedWorker(const BoundedWorker&) = delete;
    BoundedWorker& operator=(const BoundedWorker&) = delete;

    bool post(Job job) override;

    // Whether any worker of this process was left running at its destruction.
    static bool abandoned();

  private:
    double m_bound;
    std::unique_ptr<ThreadedSerialWorker> m_worker;
};

}  // namespace korvane
