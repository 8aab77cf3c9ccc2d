#pragma once
// How a layer of the root view follows a state cell without knowing the container: it
// hands a listener to a watch, which answers the function that ends the watch.
#include <functional>
#include <utility>

namespace novarel {

template <class T> using Watch = std::function<std::function<void()>(std::function<void(const T &)>)>;

// Ends a watch when the holder goes away.
class WatchHandle {
public:
    WatchHandle() = default;
    template <class T> WatchHandle(const Watch<T> &watch, std::function<void(const T &)> listener) {
        if (watch) end_ = watch(std::move(listener));
    }
    WatchHandle(WatchHandle &&other) noexcept : end_(std::exchange(other.end_, {})) {}
    WatchHandle &operator=(WatchHandle &&other) noexcept {
        reset();
        end_ = std::exchange(other.end_, {});
        return *this;
    }
    ~WatchHandle() { reset(); }
    void reset() {
        if (auto end = std::exchange(end_, {})) end();
    }

private:
    std::function<void()> end_;
};

} // namespace novarel
