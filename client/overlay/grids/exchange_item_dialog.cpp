/*
 * Ranks the store's items against the typed text and hands one picked item back to the caller.
 * Each edit of the search field and each items_changed announcement goes through update_results(),
 * which scores the whole list afresh and refills the rows. A row carries its item's id beside its
 * name, so choose() needs only the highlighted row to fill chosen_, not the item list. The store
 * is held by reference and has to outlive the dialog.
 */
#include "overlay/grids/exchange_item_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "core/json_field.h"
#include "exchange/exchange_store.h"
#include "gui_base/fuzzy_score.h"

namespace quillane {
namespace {

constexpr const char* ITEM_DIALOG_STYLE = R"(
QDialog { background: #1a1a2e; }
QLabel { color: #e0e0e0; font-size: 11px; }
QListWidget { background: #1e1e30; color: #e0e0e0; border: 1px solid #444; border-radius: 4px; font-size: 11px; }
QListWidget::item { padding: 3px 8px; }
QListWidget::item:selected { background: #333355; }
QListWidget::item:hover { background: #2a2a45; }
QLineEdit { background: #252535; color: #e0e0e0; border: 1px solid #555; border-radius: 4px; padding: 4px 8px;
            font-size: 11px; }
QPushButton { background: #333350; color: #e0e0e0; border: 1px solid #555; border-radius: 4px; padding: 4px 12px;
              font-size: 11px; }
QPushButton:hover { background: #404060; }
QPushButton:pressed { background: #252540; }
QPushButton:disabled { color: #666; background: #2a2a3a; }
QPushButton#chooseItemButton { background: #305090; border: 1px solid #4070b0; }
QPushButton#chooseItemButton:hover { background: #3a60a8; }
QPushButton#chooseItemButton:disabled { background: #2a2a3a; color: #666; }
)";

// The id travels on the row because the text alone could not tell two items of the same name
// apart.
constexpr int ITEM_ID_ROLE = Qt::UserRole;

// One item that passed the search. length counts QString characters rather than the bytes of the
// UTF-8 name, so an accented letter does not make a name rank as longer.
struct Match {
    int score;
    int length;
    std::int64_t id;
    std::string name;
};

}  // namespace

ExchangeItemDialog::ExchangeItemDialog(ExchangeStore& store, const QString& current, QWidget* parent)
    : QDialog(parent), store_(store) {
    setWindowTitle("Choose Exchange Item");
    setMinimumSize(360, 340);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setStyleSheet(ITEM_DIALOG_STYLE);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* title = new QLabel("Choose the item whose exchange price to show:", this);
    title->setStyleSheet("font-size: 12px; font-weight: bold; color: #c0d8ff;");
    layout->addWidget(title);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QString::fromUtf8("Search items\u2026"));
    // Set before textChanged is connected: update_results() uses results_ and choose_, which are
    // still null here.
    search_->setText(current);
    // With the old name selected, the first key typed replaces it.
    search_->selectAll();
    layout->addWidget(search_);
    results_ = new QListWidget(this);
    layout->addWidget(results_, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton("Cancel", this);
    choose_ = new QPushButton("Choose", this);
    choose_->setObjectName("chooseItemButton");
    choose_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(choose_);
    layout->addLayout(buttons);

    connect(search_, &QLineEdit::textChanged, this, [this] { update_results(); });
    connect(search_, &QLineEdit::returnPressed, this, &ExchangeItemDialog::choose);
    connect(results_, &QListWidget::currentRowChanged, this, [this](int row) { choose_->setEnabled(row >= 0); });
    connect(results_, &QListWidget::itemDoubleClicked, this, [this] { choose(); });
    connect(choose_, &QPushButton::clicked, this, &ExchangeItemDialog::choose);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // With the dialog as context the connection ends with it, so a store that lives on does not
    // call into a destroyed dialog.
    connect(&store_, &ExchangeStore::items_changed, this, [this] { update_results(); });
    // A list not loaded yet is asked for; the results fill in when it arrives.
    if (store_.items()->empty()) store_.load_items();
    update_results();
}

void ExchangeItemDialog::update_results() {
    const SearchQuery query(search_->text().toStdString());
    // Holding the pointer keeps this list alive while the loop reads references into it.
    const std::shared_ptr<const Json> items = store_.items();
    std::vector<Match> matches;
    for (const Json& item : *items) {
        const std::optional<std::int64_t> id = json_field<std::int64_t>(item, "i");
        const std::optional<std::string> name = json_field<std::string>(item, "n");
        // An entry without a readable id or name could not be returned by choose(), so it is left
        // out.
        if (!id || !name) continue;
        const int score = score_search(*name, query);
        if (score <= 0) continue;
        matches.push_back({score, static_cast<int>(QString::fromStdString(*name).size()), *id, *name});
    }
    // Two matches of score 80 with lengths 5 and 9 put the shorter first. Name and id settle the
    // remaining ties, because partial_sort does not keep the order of equal elements.
    const auto better = [](const Match& a, const Match& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.length != b.length) return a.length < b.length;
        return a.name != b.name ? a.name < b.name : a.id < b.id;
    };
    // Only the rows to be shown get sorted: 120 matches give 50, 3 matches give 3, none gives an
    // empty list.
    const std::size_t shown = std::min<std::size_t>(matches.size(), MAX_RESULTS);
    std::partial_sort(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(shown), matches.end(), better);
    results_->clear();
    for (std::size_t at = 0; at < shown; ++at) {
        // Passing results_ appends the row and gives the list ownership; the next clear() deletes
        // it.
        auto* row = new QListWidgetItem(QString::fromStdString(matches[at].name), results_);
        row->setData(ITEM_ID_ROLE, QVariant::fromValue<qlonglong>(matches[at].id));
    }
    if (results_->count() > 0) results_->setCurrentRow(0);
    // Set by hand as well, since currentRowChanged stays silent when an empty list is refilled
    // with nothing.
    choose_->setEnabled(results_->currentRow() >= 0);
}

// Return in the search field gets here even while the Choose button is disabled, hence the check
// for a row.
void ExchangeItemDialog::choose() {
    QListWidgetItem* row = results_->currentItem();
    if (!row) return;
    // Stored before accept(), which ends exec() and lets the caller read chosen().
    chosen_ =
        std::make_pair(static_cast<std::int64_t>(row->data(ITEM_ID_ROLE).toLongLong()), row->text().toStdString());
    accept();
}

}  // namespace quillane
