#pragma once
// A fixture the benchmarks of one program share, built on first use and torn down by the
// program's main after the last benchmark, while the application still lives. A static that owns
// a store, widgets or Qt objects must not wait for exit-time destruction: by then main's
// application and Qt's own globals are gone, and a destructor that still reaches them writes
// into freed memory.
#include <functional>
#include <vector>

namespace quillane::bench {

// What the mains run after the benchmarks, newest first.
inline std::vector<std::function<void()>>& teardowns() {
    static std::vector<std::function<void()>> list;
    return list;
}

inline void run_teardowns() {
    auto& list = teardowns();
    while (!list.empty()) {
        auto last = std::move(list.back());
        list.pop_back();
        last();
    }
}

// The program's one T; torn down by run_teardowns(), never at exit.
template <class T>
T& shared_fixture() {
    static T* const fixture = [] {
        auto* made = new T;
        teardowns().push_back([made] { delete made; });
        return made;
    }();
    return *fixture;
}

}  // namespace quillane::bench
