#pragma once
// The in-game bar's "Add it to the wiki" picker: the creatable categories in their groups; a left
// press on a category accepts the dialog, and chosen_url() is then the base address, the
// category's path and "?mode=create".
#include <QDialog>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace quillane {

class CategoryPickerDialog : public QDialog {
public:
    CategoryPickerDialog(QString base_url, QWidget* parent = nullptr);

    std::optional<QString> chosen_url() const;
    // The category rows in order, for tests.
    const std::vector<QWidget*>& category_rows() const { return rows_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString base_url_;
    std::vector<QWidget*> rows_;
    std::vector<std::string> paths_;  // parallel to rows_
    std::optional<std::string> chosen_path_;
};

}  // namespace quillane
