#pragma once
// What the shell may ask of a page widget. Every member is optional: a page derives from
// ShellPage only to offer some of them, overriding those it has, and the shell skips the members
// a page lacks (a page that does not derive from ShellPage offers none, and is still a page).
//
// A page that reports moving to a new sub-state does so with its own Qt signal
// navigation_changed, which its factory connects.
#include <optional>

#include <QWidget>

#include "core/json.h"

namespace quillane {

class ShellPage {
public:
    virtual ~ShellPage() = default;

    // Whether set_sub_state restores recorded sub-states.
    virtual bool offers_sub_state() const { return false; }
    // Shows a recorded sub-state without reporting it; receives null where none was recorded.
    virtual void set_sub_state(const Json& state) { static_cast<void>(state); }

    // The vertical scroll offset of the page's content, when the page has one to restore.
    virtual std::optional<int> get_scroll_position() const { return std::nullopt; }
    virtual void set_scroll_position(int offset) { static_cast<void>(offset); }

    // Whether cleanup stops timers or threads of the page.
    virtual bool offers_cleanup() const { return false; }
    // Stops the page's timers and threads at shutdown.
    virtual void cleanup() {}
};

// The page's protocol, or nullptr for a page that offers none of it.
inline ShellPage* shell_page(QWidget* page) { return dynamic_cast<ShellPage*>(page); }

}  // namespace quillane
