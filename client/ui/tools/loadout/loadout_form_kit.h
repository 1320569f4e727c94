#pragma once
// What the Loadout Manager's tabs build their rows with: a gear row (label, suggesting field,
// browse button, markup), an enhancer group, the markup spins; and the registry of what they
// built, by name, which the page's rules and its record read. The page owns one and sets its
// hooks before a tab is built. GUI thread only.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

class QDoubleSpinBox;
class QGroupBox;
class QSpinBox;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace quillane {

class FuzzyLineEdit;

inline constexpr int LABEL_WIDTH = 100;
inline constexpr int ENHANCER_COLS = 3;

class LoadoutFormKit : public QObject {
public:
    struct Hooks {
        // A value the user changed: a markup or an enhancer.
        std::function<void()> edited;
        // The text of the field a markup belongs to changed.
        std::function<void(const std::string& markup_key, const QString& text)> markup_text;
        // A browse button was pressed.
        std::function<void(const QString& kind, FuzzyLineEdit* field)> browse;
        // The gear-set bar of a section (Weapon, Armor, Healing, Accessories).
        std::function<QWidget*(const std::string& section)> set_bar;
    };
    struct GearRow {
        QWidget* row = nullptr;
        FuzzyLineEdit* field = nullptr;
        QToolButton* browse = nullptr;
    };

    explicit LoadoutFormKit(Hooks hooks, QObject* parent = nullptr);

    // A row "<label>:", its field (registered as field_name) with a browse button when
    // picker_kind is given, and the markup of markup_key, hidden until the field names an item
    // that has one; added to layout.
    GearRow make_gear_row(QVBoxLayout* layout, const QString& label, const QString& field_name,
                          const QString& placeholder, const std::string& markup_key, bool indent,
                          const QString& picker_kind);
    QDoubleSpinBox* make_markup_spin(QWidget* parent);
    // The "Ammo MU%:" row, hidden.
    QWidget* make_ammo_mu_row();
    // The "Enhancers" group of spins (0 to 10) by name, three to a row.
    QGroupBox* make_enhancer_group(const std::vector<const char*>& names,
                                   std::map<std::string, QSpinBox*, std::less<>>& spins);
    // A browse button beside field; disabled until the page enables it.
    QToolButton* make_browse_button(const QString& tooltip, const QString& kind, FuzzyLineEdit* field);
    void register_field(const QString& name, FuzzyLineEdit* field);
    QWidget* set_bar(const std::string& section) const { return hooks_.set_bar(section); }
    // Tells the page that the user changed a value of the form.
    void notify_edited() const { hooks_.edited(); }

    // What was built, by name: the fields, their browse buttons, the markup spins by markup key
    // (Armor_<slot> and Plate_<slot> per armor slot) and the rows that hold them.
    std::map<std::string, FuzzyLineEdit*, std::less<>> fields;
    std::map<std::string, QToolButton*, std::less<>> browse_buttons;
    std::map<std::string, QDoubleSpinBox*, std::less<>> markup_spins;
    std::map<std::string, QWidget*, std::less<>> markup_containers;

private:
    Hooks hooks_;
};

}  // namespace quillane
