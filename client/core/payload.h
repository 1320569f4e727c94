#pragma once
// The payload of one bus publication: absent, or one immutable value of any type, shared
// read-only by every subscriber.
//
// Typed consumers ask for their record with get<T>(); generic consumers (event explorer, grid
// widgets) read any payload by field name through to_json(). A record type takes part in
// to_json() through nlohmann's to_json(Json&, const T&) found by argument-dependent lookup
// (QUILLANE_JSON_FIELDS in core/json.h is the usual way); types without one show as null.
#include <memory>
#include <type_traits>
#include <typeindex>
#include <typeinfo>

#include "core/json.h"

namespace quillane {

class Payload {
public:
    // No payload.
    Payload() = default;

    // Wraps a value; it is moved into shared storage and never changed again.
    template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Payload>>>
    static Payload of(T&& value) {
        using V = std::decay_t<T>;
        return Payload(std::make_shared<const V>(std::forward<T>(value)));
    }

    // Shares a value that already lives in shared storage (or one the caller keeps alive).
    template <class T>
    explicit Payload(std::shared_ptr<const T> value)
        : value_(std::move(value)), type_(typeid(T)), to_json_(&json_of<T>) {}

    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }

    // The value when the payload holds exactly a T, else nullptr.
    template <class T>
    const T* get() const {
        if (!value_ || type_ != std::type_index(typeid(T))) return nullptr;
        return static_cast<const T*>(value_.get());
    }

    template <class T>
    bool holds() const {
        return get<T>() != nullptr;
    }

    std::type_index type() const { return type_; }

    // The value's fields by name; null when absent or when the type has no JSON form.
    Json to_json() const { return value_ ? to_json_(value_.get()) : Json(nullptr); }

private:
    template <class T>
    static Json json_of(const void* value) {
        if constexpr (std::is_constructible_v<Json, const T&>) {
            return Json(*static_cast<const T*>(value));
        } else {
            return Json(nullptr);
        }
    }

    std::shared_ptr<const void> value_;
    std::type_index type_ = std::type_index(typeid(void));
    Json (*to_json_)(const void*) = nullptr;
};

}  // namespace quillane
