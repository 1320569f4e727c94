#pragma once
// "Blueprint Ownership": every blueprint of the current tree with a check box, for marking many
// owned or not owned at once, over a working copy of the page's ownership map (blueprint id text
// to false for each blueprint not owned). The page takes the map only after OK. GUI thread only.
#include <cstdint>
#include <vector>

#include <QDialog>

#include "core/json.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quillane {

class OwnershipDialog : public QDialog {
    Q_OBJECT

public:
    // rows: the tree's blueprints (TreeBlueprintRow records) in order of first appearance.
    OwnershipDialog(const Json& rows, const Json& ownership, QWidget* parent = nullptr);

    // A copy of the edited map.
    Json ownership_map() const { return working_; }

    // For tests.
    QLineEdit* filter_field() const { return filter_; }
    std::vector<QCheckBox*> boxes() const;
    QCheckBox* box_for(std::int64_t id) const;
    bool row_visible(std::int64_t id) const;
    QLabel* empty_label() const { return empty_; }
    QPushButton* ok_button() const { return ok_; }
    QPushButton* cancel_button() const { return cancel_; }

private:
    struct Row {
        std::int64_t id = 0;
        QString lower_name;
        QWidget* panel = nullptr;
        QCheckBox* box = nullptr;
    };
    void apply_filter();

    Json working_;
    std::vector<Row> rows_;
    QLineEdit* filter_ = nullptr;
    QLabel* empty_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace quillane
