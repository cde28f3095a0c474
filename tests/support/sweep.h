// Exhausted memory, swept: an operation runs with the allocator failing from
// the k-th request on, for k = 0, 1, 2, ..., until it completes, and every
// step must leave the allocator's live blocks as they were.
#ifndef MAILVIEW_TESTS_SUPPORT_SWEEP_H
#define MAILVIEW_TESTS_SUPPORT_SWEEP_H

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "host_controls.h"

namespace support {

// The allocator fails every request from the k-th on while this lives.
class FailingFrom {
  public:
    explicit FailingFrom(long k) { slab_test_fail_after(k); }
    ~FailingFrom() { slab_test_fail_after(-1); }
    FailingFrom(const FailingFrom &) = delete;
    FailingFrom &operator=(const FailingFrom &) = delete;
};

// True when the allocator refuses requests: the limit of the current sweep
// step was met.  (It also says so when the limit falls exactly after the
// operation's last request, which only costs one more step.)
inline bool limit_reached() {
    void *probe = slab_dmalloc(1, "test", __LINE__);
    if (!probe) return true;
    slab_cbcontext_free(probe, "test", __LINE__);
    return false;
}

// The loop of every sweep: step(k) runs step k and returns true when the
// operation completed, which ends the sweep.
template <class Step> void sweep_steps(const std::string &note, Step step) {
    constexpr long most_steps = 200000;
    for (long k = 0; k < most_steps; ++k) {
        long live = slab_test_live_blocks();
        bool complete = step(k);
        ASSERT_EQ(slab_test_live_blocks(), live) << note << ": blocks leaked, k=" << k;
        if (complete || ::testing::Test::HasFatalFailure()) return;
    }
    ADD_FAILURE() << note << ": the operation never completes";
}

// attempt() runs under the limit, checks what it got, releases it, and
// returns true when the operation succeeded.
template <class Attempt> void sweep_until_done(const std::string &note, Attempt attempt) {
    sweep_steps(note, [&](long k) {
        FailingFrom limit(k);
        return attempt();
    });
}

// For k = 0, 1, ...: state = setup() without a limit, then operate(state)
// with allocations failing from the k-th on, then check(state, result,
// reached) without a limit, which also releases the state.  Stops after the
// first step that did not meet the limit.
template <class Setup, class Operate, class Check>
void sweep(const std::string &note, Setup setup, Operate operate, Check check) {
    sweep_steps(note, [&](long k) {
        auto state = setup();
        auto outcome = [&] {
            FailingFrom limit(k);
            auto result = operate(state);
            return std::make_pair(std::move(result), limit_reached());
        }();
        check(state, outcome.first, outcome.second);
        return !outcome.second;
    });
}

// The same for an operation without a state: operate() under the limit,
// then check(result, reached) without it.
template <class Operate, class Check>
void sweep(const std::string &note, Operate operate, Check check) {
    sweep(
        note, [] { return 0; }, [&](int) { return operate(); },
        [&](int, auto &result, bool reached) { check(result, reached); });
}

} // namespace support

#endif
