#pragma once
// The list of the user's custom grids (the entries of custom_grids), one row each with open or
// close, rename and delete, and a button for a new grid. What is open is asked of the start-up
// through the open-state query; the start-up refreshes the rows after each change.
#include <QDialog>

#include <functional>
#include <string>

class QVBoxLayout;

namespace quillane {

class SharedConfig;

class CustomGridManagerDialog : public QDialog {
    Q_OBJECT

public:
    using SaveFn = std::function<void()>;
    using OpenStateQuery = std::function<bool(const std::string& grid_id)>;

    CustomGridManagerDialog(SharedConfig& config, SaveFn save_fn, QWidget* parent = nullptr);

    void set_open_state_query(OpenStateQuery query) { open_state_ = std::move(query); }
    // Rebuilds the rows from the configuration.
    void refresh_rows();
    int row_count() const { return row_count_; }
    // Adds a grid entry named "New Grid", saves and refreshes; returns its id.
    std::string add_grid();
    // Renames a grid's entry, saves and tells the start-up.
    void rename_grid(const std::string& grid_id, const std::string& name);

signals:
    void open_grid(const QString& grid_id);
    void close_grid(const QString& grid_id);
    void grid_deleted(const QString& grid_id);
    void grid_renamed(const QString& grid_id, const QString& name);

private:
    SharedConfig& config_;
    SaveFn save_fn_;
    OpenStateQuery open_state_;
    QVBoxLayout* rows_ = nullptr;
    QWidget* rows_widget_ = nullptr;
    int row_count_ = 0;
};

}  // namespace quillane
