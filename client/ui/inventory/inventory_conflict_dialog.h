#pragma once
// Asks what to do with an inventory import saved locally and never uploaded, when the service
// holds an inventory already: upload the local one, which replaces the stored inventory, or keep
// the stored one and discard the local imports.
#include <QDialog>

#include <cstdint>
#include <optional>
#include <string>

namespace quillane {

class InventoryConflictDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int USE_OFFLINE = 1;  // upload the local import
    static constexpr int USE_ONLINE = 2;   // keep the stored inventory

    InventoryConflictDialog(std::int64_t offline_count, const std::string& offline_date,
                            std::optional<std::int64_t> online_count, QWidget* parent = nullptr);

    // 0 until a choice is made, so a cancelled dialog reports 0.
    int result_code() const { return result_code_; }

private:
    int result_code_ = 0;
};

}  // namespace quillane
