#pragma once
// The drop-down under the title bar's search field: the scored search results grouped by category
// (at most MAX_PER_CATEGORY per category, MAX_TOTAL in all, categories by their best score), picked
// with the mouse or forwarded keys; without results, the add-to-wiki category picker. It never
// takes the keyboard focus, so the search field keeps typing. GUI thread only.
#include <vector>

#include <QString>
#include <QStringList>
#include <QWidget>

#include "gui_base/entity_ref.h"

class QVBoxLayout;

namespace quillane {

class SearchResultsPopup : public QWidget {
    Q_OBJECT

public:
    static constexpr int MAX_PER_CATEGORY = 5;
    static constexpr int MAX_TOTAL = 20;

    explicit SearchResultsPopup(QWidget* parent = nullptr);
    ~SearchResultsPopup() override;

    // Rebuilds the content from results already sorted by score (each carrying "_score"); taken by
    // value, so the shown results themselves may be passed.
    void set_results(std::vector<Json> scored_results, const QString& query);
    // Instead of results: the search failed, so the popup says that the search needs the service.
    void set_search_failed(const QString& query);
    // Fixes the content's width, records the height cap, shows the popup when hidden, and raises
    // it. Content taller than the cap keeps its height, so every row stays reachable.
    void show_popup(int max_h, int width);
    // One key forwarded from the search field; true when the popup consumed it.
    bool handle_key(int key);

    // What is shown: the query, the results in display order with their rows, the category
    // headers, and the highlighted position (-1 for none).
    const QString& query() const { return query_; }
    const std::vector<Json>& shown_results() const { return shown_; }
    const std::vector<QWidget*>& result_rows() const { return rows_; }
    QStringList headers() const;
    int highlighted_index() const { return highlighted_; }
    int max_height() const { return max_height_; }

signals:
    void result_selected(const quillane::Json& record);
    void search_submitted(const QString& query);
    void create_requested(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void clear_content();
    void add_header(const QString& name);
    void add_result_row(const Json& record);
    void build_empty_state();
    void highlight(int index);
    void fit_to_content();

    QWidget* content_ = nullptr;
    QVBoxLayout* content_layout_ = nullptr;
    QString query_;
    std::vector<Json> shown_;
    std::vector<QWidget*> rows_;
    int highlighted_ = -1;
    bool arrows_used_ = false;
    int max_height_ = QWIDGETSIZE_MAX;
    int content_width_ = 0;
};

}  // namespace quillane
