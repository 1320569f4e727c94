#pragma once
// Puts a component with start() and stop() that is not itself a Worker (the hotkey manager, the
// update checker) into the worker list.
#include <memory>
#include <string>

#include "core/worker.h"

namespace quillane {

template <class T>
class OwnedWorker : public Worker {
public:
    OwnedWorker(std::string name, std::unique_ptr<T> component)
        : name_(std::move(name)), component_(std::move(component)) {}

    std::string worker_name() const override { return name_; }
    void start() override { component_->start(); }
    void stop() override { component_->stop(); }
    T& component() { return *component_; }

private:
    std::string name_;
    std::unique_ptr<T> component_;
};

}  // namespace quillane
