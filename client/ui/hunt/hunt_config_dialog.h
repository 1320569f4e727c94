#pragma once
// "Hunt Configuration": the hunt settings that concern gear, in four tabs. Loadout lists the
// stored loadouts of the loadout cache with a summary of the chosen one's gear; Enhancers and
// Tools show what they will hold, disabled, since they store nothing yet; Exclusions edits the
// tool cost filter (mode and list), stored and announced at every change so the engine reloads it
// and recalculates the running session. Modal, GUI thread only.
#include <filesystem>
#include <string>
#include <vector>

#include <QDialog>

#include "core/json.h"
#include "core/paths.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace quillane {

class Database;
class EventBus;
class SharedConfig;

class HuntConfigDialog : public QDialog {
    Q_OBJECT

public:
    // db is held for the tabs that will store gear and not used yet.
    HuntConfigDialog(SharedConfig& config, std::string config_path, Database* db, EventBus& bus,
                     std::filesystem::path loadouts_file = loadouts_cache_file(), QWidget* parent = nullptr);

    void add_tool();
    void remove_tool();

    QTabWidget* tabs() const { return tabs_; }
    QComboBox* loadout_box() const { return loadout_box_; }
    QLabel* loadout_summary() const { return summary_; }
    QComboBox* mode_box() const { return mode_box_; }
    QListWidget* tool_list() const { return tool_list_; }
    QLineEdit* tool_field() const { return tool_field_; }
    QPushButton* add_button() const { return add_; }
    QPushButton* remove_button() const { return remove_; }
    QPushButton* close_button() const { return close_; }

private:
    QWidget* build_loadout_tab();
    QWidget* build_enhancers_tab();
    QWidget* build_tools_tab();
    QWidget* build_exclusions_tab();
    void load_loadouts();
    void show_loadout(int index);
    void store_filter();

    SharedConfig& config_;
    std::string config_path_;
    Database* db_;
    EventBus& bus_;
    std::filesystem::path loadouts_file_;
    std::vector<Json> loadouts_;  // the listed loadouts, in box order
    QTabWidget* tabs_ = nullptr;
    QComboBox* loadout_box_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* no_loadouts_ = nullptr;  // shown while no loadout is listed
    QComboBox* mode_box_ = nullptr;
    QListWidget* tool_list_ = nullptr;
    QLineEdit* tool_field_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* close_ = nullptr;
};

}  // namespace quillane
