#include <gtest/gtest.h>

#include <cmath>

#include "settings_fixture.h"
#include "ui/settings/setting_binding.h"

namespace quillane::testing {
namespace {

// A value the row's control can show that differs from the default record's; invalid when the
// row offers none (a choice box that lists one item).
QVariant sample_for(const SettingRow& row) {
    const QVariant stored = row.read(AppConfig{});
    switch (row.control) {
        case RowControl::CHECK: return !stored.toBool();
        case RowControl::SPIN: {
            const qlonglong low = static_cast<qlonglong>(row.minimum);
            return stored.toLongLong() != low ? low : static_cast<qlonglong>(row.maximum);
        }
        case RowControl::REAL_SPIN: return std::abs(stored.toDouble() - row.minimum) > 1e-9 ? row.minimum : row.maximum;
        case RowControl::PERCENT: {
            const double low = row.minimum / 100.0;
            return std::abs(stored.toDouble() - low) > 1e-9 ? low : row.maximum / 100.0;
        }
        case RowControl::COMBO:
            for (const RowChoice& choice : row.choices)
                if (choice.value != stored) return choice.value;
            return {};
        case RowControl::TEXT: return QString("sample text");
        case RowControl::LINES: return QStringList{"first", "second"};
        case RowControl::CHECK_GRID:
            return row.choices.empty() ? QVariant() : QVariant(QStringList{row.choices.back().value.toString()});
        case RowControl::HOTKEY: return QString("ctrl+alt+k");
    }
    return {};
}

bool same(const QVariant& a, const QVariant& b) {
    if (a.typeId() == QMetaType::Double || b.typeId() == QMetaType::Double)
        return std::abs(a.toDouble() - b.toDouble()) < 1e-6;
    return a == b;
}

// Every row of every section, as one table: a configured value shows in its control, and a value
// the user gives the control is what the save writes.
TEST_F(SettingsTest, EveryRowShowsItsStoredValueAndSavesTheUsersOne) {
    SettingsPage& defaults = make_page();
    std::vector<std::pair<std::string, QVariant>> samples;
    for (const SettingBinding* binding : defaults.bindings()) {
        const QVariant sample = sample_for(binding->row());
        // Only a choice box that lists a single item (until its list arrives) has no other value.
        if (!sample.isValid()) EXPECT_EQ(binding->row().control, RowControl::COMBO) << binding->row().key;
        else samples.emplace_back(binding->row().key, sample);
    }
    ASSERT_FALSE(samples.empty());

    // Save: each control given its sample by the user, one save for all.
    for (const auto& [key, sample] : samples) defaults.binding(key)->set_value(sample);
    defaults.save_now();
    const AppConfig written = saved();
    for (const auto& [key, sample] : samples) {
        const QVariant stored = defaults.binding(key)->row().read(written);
        EXPECT_TRUE(same(stored, sample)) << key << ": " << stored.toString().toStdString();
    }

    // Load and show: a page built over that configuration shows every sample, unchanged.
    page.reset();
    config.update([&written](AppConfig& c) { c = written; });
    SettingsPage& loaded = make_page();
    for (const auto& [key, sample] : samples) {
        const SettingBinding* binding = loaded.binding(key);
        ASSERT_TRUE(binding) << key;
        EXPECT_TRUE(same(binding->value(), sample)) << key << ": " << binding->value().toString().toStdString();
        EXPECT_FALSE(binding->changed()) << key;
    }
}

}  // namespace
}  // namespace quillane::testing
