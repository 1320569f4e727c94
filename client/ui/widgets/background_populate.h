#pragma once
// Fills a large tree off the GUI thread: a compute function makes the rows on a worker thread
// ("exch-bg-populate") from values captured for it, and an apply function builds the widgets from
// them on the GUI thread. Meanwhile the loading label shows and the tree hides. Each owner keeps
// one version counter per named fill; a fill started later wins, and the rows of an older one are
// dropped when they arrive, leaving the label and the tree to the newer fill. An owner destroyed
// meanwhile receives nothing.
//
//   populate_in_background(this, "items", [list] { return rows_of(list); },
//                          [this](std::vector<Row> rows) { fill(rows); }, loading_, tree_);
#include <QObject>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace quillane {

namespace detail {

using ErasedRows = std::shared_ptr<void>;

// The untyped fill; compute never throws (the typed wrapper catches).
void populate_erased(QObject* owner, const std::string& version_name, std::function<ErasedRows()> compute,
                     std::function<void(ErasedRows)> apply, QWidget* loading_label, QWidget* tree);

void log_compute_error(const std::exception_ptr& error);

}  // namespace detail

// The fill version of an owner's named counter: 0 before its first fill.
int populate_version(const QObject* owner, const std::string& version_name);

// Called on the GUI thread; returns at once. compute runs on the worker and may only read what it
// captured; when it throws, the error is logged and apply gets empty rows (a default-made value).
template <class Compute, class Apply>
void populate_in_background(QObject* owner, const std::string& version_name, Compute compute, Apply apply,
                            QWidget* loading_label = nullptr, QWidget* tree = nullptr) {
    using Rows = std::decay_t<std::invoke_result_t<Compute&>>;
    static_assert(std::is_default_constructible_v<Rows>, "a failed compute gives empty rows");
    detail::populate_erased(
        owner, version_name,
        [compute = std::move(compute)]() mutable -> detail::ErasedRows {
            try {
                return std::make_shared<Rows>(compute());
            } catch (...) {
                detail::log_compute_error(std::current_exception());
                return std::make_shared<Rows>();
            }
        },
        [apply = std::move(apply)](detail::ErasedRows rows) mutable {
            apply(std::move(*static_cast<Rows*>(rows.get())));
        },
        loading_label, tree);
}

}  // namespace quillane
