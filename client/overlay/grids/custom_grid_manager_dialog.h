#pragma once
// The list of the user's custom grids (the entries of custom_grids): one row each with open or
// close, an inline rename and a delete with confirmation, and "+ New Grid", which makes an entry
// empty or from a preset, adds it to the record and asks for it to be opened. The dialog never
// makes or shows a grid itself: its signals go to its owner, which answers the open-state query
// and rebuilds the rows after each change.
#include <QDialog>

#include <functional>
#include <string>
#include <utility>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quillane {

class SharedConfig;

// One grid's row.
class GridManagerRow : public QWidget {
    Q_OBJECT

public:
    GridManagerRow(QString grid_id, const QString& name, bool is_open, QWidget* parent = nullptr);
    void set_open(bool is_open);
    // The delete confirmation (default: a question box); true for Yes.
    void set_confirm(std::function<bool(QWidget*, const QString& title, const QString& text)> confirm) {
        confirm_ = std::move(confirm);
    }

    QLabel* name_label() const { return name_; }
    QLineEdit* name_edit() const { return edit_; }
    QPushButton* toggle_button() const { return toggle_; }
    QPushButton* rename_button() const { return rename_; }
    QPushButton* delete_button() const { return delete_; }

    void start_rename();
    void commit_rename();
    void ask_delete();

signals:
    void open_clicked(const QString& grid_id);
    void close_clicked(const QString& grid_id);
    void delete_clicked(const QString& grid_id);
    void rename_committed(const QString& grid_id, const QString& name);

private:
    QString grid_id_;
    bool open_ = false;
    QLabel* name_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QPushButton* toggle_ = nullptr;
    QPushButton* rename_ = nullptr;
    QPushButton* delete_ = nullptr;
    std::function<bool(QWidget*, const QString&, const QString&)> confirm_;
};

// The modal dialog behind "+ New Grid".
class NewGridDialog : public QDialog {
    Q_OBJECT

public:
    explicit NewGridDialog(QWidget* parent = nullptr);
    // (trimmed name, preset name).
    std::pair<QString, QString> result_data() const;

    QLineEdit* name_edit() const { return name_; }
    QComboBox* preset_box() const { return preset_; }
    QPushButton* create_button() const { return create_; }
    // "Create": accepts, or marks an empty name red and stays open.
    void try_create();

private:
    QLineEdit* name_ = nullptr;
    QComboBox* preset_ = nullptr;
    QPushButton* create_ = nullptr;
};

class CustomGridManagerDialog : public QDialog {
    Q_OBJECT

public:
    using OpenStateQuery = std::function<bool(const std::string& grid_id)>;
    // Runs the new-grid dialog: (name, preset) when created, empty name on cancel.
    using NewGridRunner = std::function<std::pair<QString, QString>(QWidget* parent)>;

    explicit CustomGridManagerDialog(SharedConfig& config, QWidget* parent = nullptr);

    void set_open_state_query(OpenStateQuery query) { open_state_ = std::move(query); }
    void set_new_grid_runner(NewGridRunner runner) { new_grid_ = std::move(runner); }
    void set_row_confirm(std::function<bool(QWidget*, const QString&, const QString&)> confirm) {
        confirm_ = std::move(confirm);
    }
    // Rebuilds the rows from the configuration.
    void refresh_rows();
    int row_count() const { return static_cast<int>(rows().size()); }
    std::vector<GridManagerRow*> rows() const;
    QLabel* empty_label() const { return empty_; }
    QScrollArea* scroll_area() const { return scroll_; }
    QPushButton* new_grid_button() const { return new_button_; }
    // "+ New Grid": runs the new-grid dialog, appends the entry, rebuilds and asks for it to be
    // opened; returns the new id, empty on cancel.
    std::string create_grid();

signals:
    void open_grid(const QString& grid_id);
    void close_grid(const QString& grid_id);
    void grid_deleted(const QString& grid_id);
    void grid_renamed(const QString& grid_id, const QString& name);

private:
    SharedConfig& config_;
    OpenStateQuery open_state_;
    NewGridRunner new_grid_;
    std::function<bool(QWidget*, const QString&, const QString&)> confirm_;
    QScrollArea* scroll_ = nullptr;
    QWidget* rows_widget_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QLabel* empty_ = nullptr;
    QPushButton* new_button_ = nullptr;
};

}  // namespace quillane
