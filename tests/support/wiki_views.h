#pragma once
// Reading the wiki's detail views in tests: the texts of a section table's shown rows, sections by
// title, the cards' rows, and a fake price service whose replies wait per tier until released.
// Header-only.
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>

#include "core/json.h"
#include "support/fake_service.h"
#include "support/ui_wait.h"
#include "ui/widgets/fancy_table.h"
#include "ui/wiki/kit/wiki_detail.h"

namespace quillane::testing {

// Hands a reply to the GUI thread's event loop, as start-up's dispatcher does in the program.
inline void gui_post(std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

// Row texts of a table in display order, cells left to right; the table must be shown.
inline std::vector<std::vector<QString>> table_texts(FancyTable* table) {
    std::vector<std::vector<QString>> rows;
    if (table == nullptr) return rows;
    run_events_until([&] { return !table->row_widgets().empty() || table->display_count() == 0; });
    for (const auto& [index, row] : table->row_widgets()) {
        auto labels = row->findChildren<QLabel*>();
        std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) { return a->x() < b->x(); });
        std::vector<QString> texts;
        for (QLabel* label : labels) texts.push_back(label->text());
        rows.push_back(texts);
    }
    return rows;
}

inline DataSection* section_named(const WikiDetailView& view, const QString& title) {
    for (DataSection* section : view.article_sections())
        if (section->title_text() == title) return section;
    return nullptr;
}

inline std::vector<QString> section_titles(const WikiDetailView& view) {
    std::vector<QString> titles;
    for (DataSection* section : view.article_sections()) titles.push_back(section->title_text());
    return titles;
}

// Label to value of every row of the view's cards (tier-1 labels are in capitals).
inline std::map<QString, QString> card_rows(const QWidget& view) {
    std::map<QString, QString> rows;
    for (auto* row : view.findChildren<StatRow*>()) rows[row->label_text()] = row->value_text();
    for (auto* row : view.findChildren<Tier1StatRow*>()) rows[row->label_text()] = row->value_text();
    return rows;
}

// The rows of one card in order, as (label, value).
inline std::vector<std::pair<QString, QString>> card_lines(const QWidget& view, const QString& title) {
    std::vector<std::pair<QString, QString>> lines;
    for (auto* card : view.findChildren<InfoboxSection*>()) {
        if (card->title() != title) continue;
        for (QWidget* widget : card->rows()) {
            if (auto* row = qobject_cast<StatRow*>(widget)) lines.emplace_back(row->label_text(), row->value_text());
            else if (auto* label = qobject_cast<QLabel*>(widget)) lines.emplace_back(label->text(), QString());
        }
    }
    return lines;
}

inline std::vector<QString> card_titles(const QWidget& view) {
    std::vector<QString> titles;
    for (auto* card : view.findChildren<InfoboxSection*>()) titles.push_back(card->title());
    return titles;
}

// Every label text under the widget, for "is this text shown" checks.
inline QStringList texts_under(const QWidget* root) {
    QStringList texts;
    if (root == nullptr) return texts;
    for (QLabel* label : root->findChildren<QLabel*>()) texts << label->text();
    for (QPushButton* button : root->findChildren<QPushButton*>()) texts << button->text();
    return texts;
}

// Market-price replies held per key (the asked tier, or the asked name and tier) until released,
// so that a test can answer in any order. Unheld keys answer at once. Declare it after the
// FakeService it serves: at its end it lets every held request go and waits until each has left,
// so that a test that fails half-way ends instead of hanging.
class HeldReplies {
public:
    HeldReplies() = default;
    HeldReplies(const HeldReplies&) = delete;
    HeldReplies& operator=(const HeldReplies&) = delete;
    ~HeldReplies() {
        release_all();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return passing_ == 0; });
    }

    void hold(const std::string& key) {
        std::lock_guard lock(mutex_);
        held_.insert(key);
    }
    void release(const std::string& key) {
        std::lock_guard lock(mutex_);
        held_.erase(key);
        changed_.notify_all();
    }
    void release_all() {
        std::lock_guard lock(mutex_);
        held_.clear();
        changed_.notify_all();
    }
    // Called on the server's thread: counts the arrival, then waits while the key is held.
    void pass(const std::string& key) {
        std::unique_lock lock(mutex_);
        ++arrived_[key];
        ++passing_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return held_.count(key) == 0; });
        --passing_;
        changed_.notify_all();
    }
    int arrived(const std::string& key) {
        std::lock_guard lock(mutex_);
        return arrived_[key];
    }

private:
    std::mutex mutex_;  // guards held_, arrived_ and passing_
    std::condition_variable changed_;
    std::set<std::string> held_;
    std::map<std::string, int> arrived_;
    int passing_ = 0;  // requests inside pass
};

}  // namespace quillane::testing
