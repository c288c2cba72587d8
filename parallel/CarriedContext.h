#pragma once

#include <functional>
#include <memory>

// The per-thread state that work on a pool takes along from the thread that
// posts it to the thread that runs it, such as where a pass's work logs. The
// pool carries it without knowing what it sets: whoever makes a context gives
// it the setup that puts the state in place around a piece of work.
class CarriedContext {
public:
    using Work = std::function<void()>;
    // Runs `work` with the state in place, and puts the thread's own back after.
    using Setup = std::function<void(const Work& work)>;

    // None: work runs under the state of the thread that runs it.
    CarriedContext() = default;
    explicit CarriedContext(Setup setup);

    // The context of the work the calling thread runs, none outside any.
    static CarriedContext current();
    // Runs `work` under this context, which is the calling thread's current
    // one meanwhile: work it posts carries it on.
    void run(const Work& work) const;

private:
    std::shared_ptr<const Setup> setup;
};
