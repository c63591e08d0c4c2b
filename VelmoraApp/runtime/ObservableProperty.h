#pragma once

#include <concepts>
#include <utility>

#include <sigc++/signal.h>

namespace velmora {

// Whether a property announces a set that leaves its value unchanged.
enum class Announce {
    onChange,  // an equal value sends nothing (needs ==)
    everySet,  // every set sends a change (for values without equality)
};

// One observable field of a main-thread model: views connect to changed()
// and read get(). The new value is stored before the signal goes out, so
// handlers may read the model (or set the property again).
template <class T, Announce announce = Announce::onChange>
class ObservableProperty {
public:
    using Signal = sigc::signal<void(const T&)>;

    ObservableProperty()
        requires std::default_initializable<T>
    = default;
    explicit ObservableProperty(T initial) : value_(std::move(initial)) {}
    ObservableProperty(const ObservableProperty&) = delete;
    ObservableProperty& operator=(const ObservableProperty&) = delete;

    const T& get() const { return value_; }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }

    // Returns whether a change was announced.
    bool set(T value) {
        if constexpr (announce == Announce::onChange) {
            static_assert(std::equality_comparable<T>, "use Announce::everySet for values without ==");
            if (value == value_) {
                return false;
            }
        }
        value_ = std::move(value);
        changed_.emit(value_);
        return true;
    }

    Signal& changed() { return changed_; }

private:
    T value_{};
    Signal changed_;
};

}  // namespace velmora
