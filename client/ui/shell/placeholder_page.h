#pragma once
// Pages that show only their title, standing in for pages whose real widgets are not there yet.
// Those the shell asks for more (sub-states, scrolling, wiki paths, planets, a settings filter)
// show each request under the title, so the shell's routing can be seen and tested, until each
// page's own widget replaces them.
#include <QStringList>
#include <QWidget>

#include "ui/shell/shell_page.h"

class QLabel;
class QLineEdit;
class QScrollArea;

namespace quillane {

class PlaceholderPage : public QWidget, public ShellPage {
    Q_OBJECT

public:
    explicit PlaceholderPage(const QString& title, QWidget* parent = nullptr);

    // What the shell asked of the page, oldest first.
    const QStringList& requests() const { return requests_; }
    // The scrolling body, on pages that scroll.
    QScrollArea* scroll_area() const { return scroll_; }

signals:
    // The page moved to a new sub-state (null, a text or a list, as the page defines).
    void navigation_changed(const quillane::Json& state);

protected:
    void record(const QString& request);
    // Gives the page a tall scrolling body holding the request list.
    void make_scrollable();

private:
    QLabel* detail_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QStringList requests_;
};

// A page with sub-states (dashboard, skills, tools, profile, society), optionally scrolling.
class SubStatePlaceholderPage : public PlaceholderPage {
    Q_OBJECT

public:
    SubStatePlaceholderPage(const QString& title, bool scrolls, QWidget* parent = nullptr);

    bool offers_sub_state() const override { return true; }
    void set_sub_state(const Json& state) override;
    bool offers_scroll_position() const override { return scroll_area() != nullptr; }
    std::optional<int> get_scroll_position() const override;
    void set_scroll_position(int offset) override;

    const Json& sub_state() const { return state_; }
    // Moves to a sub-state as the user would, reporting it.
    void open(const Json& state);

protected:
    Json state_ = nullptr;
};

class WikiPlaceholderPage : public SubStatePlaceholderPage, public WikiOperations {
    Q_OBJECT

public:
    explicit WikiPlaceholderPage(QWidget* parent = nullptr);

    void set_sub_state(const Json& state) override;  // null keeps the path shown
    void navigate_to(const std::vector<std::string>& path) override;
    void show_search_results(const QString& query, const Json& results) override;
};

class MapsPlaceholderPage : public PlaceholderPage, public MapsOperations {
    Q_OBJECT

public:
    explicit MapsPlaceholderPage(QWidget* parent = nullptr);

    void navigate_to_planet(const std::string& slug) override;
    void navigate_to_location(const std::string& planet, std::int64_t location_id) override;
    const std::string& planet() const { return planet_; }

private:
    std::string planet_;
};

class SettingsPlaceholderPage : public PlaceholderPage, public SettingsOperations {
    Q_OBJECT

public:
    explicit SettingsPlaceholderPage(QWidget* parent = nullptr);

    void set_search(const QString& text) override;
    QLineEdit* search_box() const { return search_; }

private:
    QLineEdit* search_ = nullptr;
};

}  // namespace quillane
