#pragma once
// The editor of region dictionaries held in configuration keys: rectangles {dx, dy, w, h} from a
// detector's template match, or offsets {x, y}. Nothing changes before Save, which replaces each
// key with a new dictionary of exactly its group's fields (the detectors read these keys on the
// capture thread at every frame: they see the old dictionary or the new one, never a mix) and
// closes the dialog. Runs on the GUI thread, shown modally.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QDialog>

class QSpinBox;

namespace quillane {

class SharedConfig;

// One group of the dialog: its title, the configuration key and the fields it shows, in order.
struct RoiGroupDef {
    QString label;
    std::string key;
    std::vector<std::string> fields;
};

// A dialog's title and groups, as the settings page opens it.
struct RoiOffsetDialogDef {
    QString title;
    std::vector<RoiGroupDef> groups;
};

const RoiOffsetDialogDef& target_lock_roi_dialog();
const RoiOffsetDialogDef& player_status_roi_dialog();
const RoiOffsetDialogDef& market_price_roi_dialog();

class RoiOffsetDialog : public QDialog {
    Q_OBJECT

public:
    // The spin box range of a field: dx, dy -500..500; w, h, x, y 1..500; others -500..500.
    static std::pair<int, int> field_range(std::string_view field);

    RoiOffsetDialog(const QString& title, std::vector<RoiGroupDef> roi_defs, SharedConfig& config,
                    QWidget* parent = nullptr);

    // The spin box of a key's field; nullptr when the dialog does not show it.
    QSpinBox* spinbox(std::string_view key, std::string_view field) const;

    void reset_group(std::string_view key);
    void reset_all();
    void save();

private:
    SharedConfig& config_;
    std::vector<RoiGroupDef> roi_defs_;
    // configuration key to its spin boxes by field
    std::map<std::string, std::map<std::string, QSpinBox*, std::less<>>, std::less<>> spinboxes_;
};

}  // namespace quillane
