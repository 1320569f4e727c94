// The label widget in a real grid, offscreen: its style and automatic size, texts from replayed
// skill gains, the one subscription it moves with its event, and its settings dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <thread>

#include "chat_parser/chat_events.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "overlay/grids/cell_container.h"
#include "overlay/grids/custom_grid_layout.h"
#include "overlay/grids/custom_grid_overlay.h"
#include "overlay/grids/event_explorer_dialog.h"
#include "overlay/grids/label_config_dialog.h"
#include "overlay/grids/label_widget.h"
#include "support/overlay_test_application.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/shell/main_thread_invoker.h"

namespace quillane {
namespace {

// Shared ground for the label tests: a config in a temporary folder, a bus to publish on, and one
// grid that the fixture keeps alive for the length of a test.
class LabelWidgetTest : public ::testing::Test {
protected:
    LabelWidgetTest() : config_(AppConfig{}, dir_.file("config.json")) {
        testing::overlay_test_application();
        // Needed by the test that publishes from a worker thread, whose events have to reach the
        // label on this thread.
        MainThreadInvoker::install();
    }

    // The entry passed in must carry the id "lg", the one the overlay is asked to show.
    std::unique_ptr<CustomGridOverlay> grid_of(Json entry) {
        config_.set(&AppConfig::custom_grids, Json::array({std::move(entry)}));
        return std::make_unique<CustomGridOverlay>("lg", config_, config_.path(), bus_, nullptr, nullptr, nullptr,
                                                   nullptr, WidgetRegistryOptions{.allow_plugins = false});
    }
    // Puts one label with these settings into grid_ and returns it, or null when no tile was
    // placed or it isn't a label. The pointer belongs to grid_ and ends with it, so a second call
    // would invalidate an earlier result.
    LabelWidget* label_in(const Json& config, int rowspan = 2) {
        Json entry = entry_to_json(new_grid_entry("lg", "Labels", ""));
        entry["widgets"] = Json::array({slot_to_json(
            {.id = "com.quillane.label", .col = 0, .row = 0, .colspan = 3, .rowspan = rowspan, .config = config})});
        grid_ = grid_of(entry);
        return grid_->tiles().empty() ? nullptr : dynamic_cast<LabelWidget*>(grid_->tiles()[0].widget.get());
    }

    testing::TempDir dir_;
    SharedConfig config_;
    EventBus bus_;
    // Declared last and so destroyed first: its widgets can still unsubscribe from bus_ while that
    // exists.
    std::unique_ptr<CustomGridOverlay> grid_;
};

// Fixes how a payload becomes label text: one field by its name, or the whole payload when the
// field name is empty.
TEST(LabelPayloadText, FieldsAndWholePayloadsAsText) {
    const Payload gain = Payload::of(SkillGainEvent{.skill_name = "Rifle", .amount = 0.0123});
    EXPECT_EQ(label_payload_text(gain, "skill_name"), "Rifle");
    EXPECT_EQ(label_payload_text(gain, "amount"), "0.0123");
    // A whole number held as a double keeps its ".0", while the integer 3 in the table below stays
    // "3".
    EXPECT_EQ(label_payload_text(Payload::of(SkillGainEvent{.amount = 2.0}), "amount"), "2.0");
    EXPECT_EQ(label_payload_text(gain, "is_attribute"), "False");
    // A field the payload doesn't have gives the dash instead of an error; so does an empty
    // payload.
    EXPECT_EQ(label_payload_text(gain, "mob"), "—");
    EXPECT_EQ(label_payload_text(Payload(), ""), "—");
    // Booleans are capitalised, very small and very large doubles use an exponent of at least two
    // digits, and strings appear without quotes.
    const std::pair<Json, const char*> values[] = {{true, "True"},   {3, "3"},        {2.5, "2.5"},
                                                   {1e-05, "1e-05"}, {1e16, "1e+16"}, {"text", "text"}};
    for (const auto& [value, text] : values)
        EXPECT_EQ(label_payload_text(Payload::of(Json{{"v", value}}), "v"), text) << value.dump();
    EXPECT_EQ(label_payload_text(Payload::of(Json{{"a", 1}}), ""), R"({"a":1})");
}

// Checks the style on a label outside any grid, where heights can be given directly, and then the
// label that a preset brings along.
TEST_F(LabelWidgetTest, StyleFollowsTheSettingsAndTheCellHeight) {
    LabelWidget unplaced;
    QWidget parent;
    unplaced.create_widget(&parent);
    EXPECT_EQ(unplaced.label()->text(), "Label");
    EXPECT_EQ(unplaced.font_size(), 14) << "before the first resize";
    EXPECT_TRUE(unplaced.label()->styleSheet().contains("color: #e0e0e0"));
    EXPECT_EQ(unplaced.label()->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);

    // The heights go up and down on purpose: each size has to follow from the current height alone
    // and not from the one before.
    const std::pair<int, int> sizes[] = {{60, 18}, {160, 32}, {40, 14}, {100, 24}};
    for (auto [height, size] : sizes) {
        // The width stays at 90 throughout, so the height is what changes the size.
        unplaced.on_resize(90, height);
        EXPECT_EQ(unplaced.font_size(), size) << height;
        EXPECT_TRUE(unplaced.label()->styleSheet().contains(QString("font-size: %1px").arg(size)));
    }
    // An unknown alignment falls back to centred. The last height was 100, so the size is still 24
    // although no resize follows this change.
    unplaced.on_config_changed({{"text", "Hi"}, {"alignment", "Sideways"}, {"bold", true}});
    EXPECT_EQ(unplaced.font_size(), 24) << "the remembered height still counts";
    EXPECT_EQ(unplaced.label()->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_TRUE(unplaced.label()->styleSheet().contains("font-weight: bold"));
    // A font size in the settings switches the automatic size off: at height 160 it would be 32,
    // but 20 stays.
    unplaced.on_config_changed({{"font_size", 20}, {"alignment", "Right"}});
    unplaced.on_resize(90, 160);
    EXPECT_EQ(unplaced.font_size(), 20);
    EXPECT_EQ(unplaced.label()->alignment(), Qt::AlignRight | Qt::AlignVCenter);

    // The "Skill Progress" preset's label.
    auto preset = grid_of(entry_to_json(new_grid_entry("lg", "Skills", "Skill Progress")));
    // Without this flag the loop would pass when the preset has no label at all.
    bool found = false;
    for (const GridTile& tile : preset->tiles())
        if (auto* label = dynamic_cast<LabelWidget*>(tile.widget.get())) {
            found = true;
            EXPECT_EQ(label->label()->text(), "Skill Goals");
        }
    EXPECT_TRUE(found);
}

// Follows one label through a change of field, a change of event and the removal of its event,
// counting subscribers on the bus at each step.
TEST_F(LabelWidgetTest, ShowsTheLatestReplayedPayloadAndMovesItsOneSubscription) {
    LabelWidget* label = label_in({{"text", "Waiting"}, {"event", "skill_gain"}, {"event_field", "skill_name"}});
    ASSERT_TRUE(label);
    EXPECT_EQ(label->label()->text(), "Waiting");
    EXPECT_EQ(bus_.subscriber_count("skill_gain"), 1u);
    // Publishes from another thread; the label must not be touched there, since Qt widgets belong
    // to the main thread.
    std::thread worker([&] {
        bus_.publish(EVENT_SKILL_GAIN, SkillGainEvent{.skill_name = "Rifle", .amount = 0.1});
        bus_.publish(EVENT_SKILL_GAIN, SkillGainEvent{.skill_name = "Evade", .amount = 0.2});
    });
    // After the join both events are published, and what remains is delivery through this thread's
    // event loop, which the next line runs. "Evade" came second, so it is the text that must stay.
    worker.join();
    ASSERT_TRUE(testing::run_events_until([&] { return label->label()->text() == "Evade"; }));

    // A change holds just the settings that differ: the event isn't named here and stays
    // skill_gain, with the same single subscription.
    label->on_config_changed({{"event_field", "mob"}});
    EXPECT_EQ(label->label()->text(), "Waiting") << "a settings change shows the text again";
    bus_.publish(EVENT_SKILL_GAIN, SkillGainEvent{.skill_name = "Rifle", .amount = 0.1});
    // A skill gain has no field "mob", hence the dash. Published on this thread, the event takes
    // effect before publish() returns.
    EXPECT_EQ(label->label()->text(), "—");
    EXPECT_EQ(bus_.subscriber_count("skill_gain"), 1u);

    label->on_config_changed({{"event", "global"}, {"event_field", "value"}});
    // The old subscription must go when the new one is made; otherwise the skill gain published
    // below would still overwrite the text.
    EXPECT_EQ(bus_.subscriber_count("skill_gain"), 0u);
    EXPECT_EQ(bus_.subscriber_count("global"), 1u);
    bus_.publish(EVENT_SKILL_GAIN, SkillGainEvent{.skill_name = "Rifle", .amount = 0.1});
    EXPECT_EQ(label->label()->text(), "Waiting");
    bus_.publish(EVENT_GLOBAL, GlobalEvent{.value = 52.0});
    EXPECT_EQ(label->label()->text(), "52.0");

    // An empty event name means the label listens to nothing and shows its fixed text.
    label->on_config_changed({{"event", ""}});
    EXPECT_EQ(bus_.subscriber_count("global"), 0u);
    EXPECT_EQ(label->subscribed_event(), "");
    grid_.reset();
    EXPECT_EQ(bus_.subscriber_count("skill_gain") + bus_.subscriber_count("global"), 0u);
}

// Fills the dialog's fields by hand, lets the explorer change one of them, and compares the
// complete answer at the end.
TEST_F(LabelWidgetTest, SettingsDialogAnswersItsFieldsAndBrowsesTheExplorer) {
    // The hints give the present size of 3 by 2 and the room of 8 by 6. The last argument limits
    // the rows to 4, which wins over the 6 the grid has room for.
    LabelConfigDialog dialog({{"text", " Loot "}, {"color", "#00ff88"}, {"event", "skill_gain"}, {"alignment", "Left"}},
                             nullptr, &bus_, GridSlotHints{3, 2, 8, 6}, 0, 4);
    EXPECT_EQ(dialog.windowTitle(), "Configure Label");
    // A font size of 0 stands for automatic: the box shows "Auto" and the result holds 0.
    EXPECT_EQ(dialog.font_size()->text(), "Auto");
    EXPECT_EQ(dialog.rowspan()->maximum(), 4) << "the widget's own maximum";
    EXPECT_TRUE(dialog.swatch()->styleSheet().contains("#00ff88"));
    dialog.color()->setText("not a colour");
    EXPECT_TRUE(dialog.swatch()->styleSheet().contains("#00ff88")) << "keeps its last valid colour";
    // Clearing the colour isn't an error: the result below falls back to the default #e0e0e0.
    dialog.color()->setText("");
    // The spaces around the field name are dropped before the explorer sees it, whereas the spaces
    // in the text " Loot " are kept in the result.
    dialog.field()->setText("  amount ");

    // The explorer is modal, so the click below doesn't return until it closes. This callback is
    // queued first and runs inside the explorer's own event loop, where it checks, edits and
    // accepts it.
    QTimer::singleShot(0, [] {
        auto* explorer = dynamic_cast<EventExplorerDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(explorer);
        EXPECT_EQ(explorer->selected_event, "skill_gain");
        EXPECT_EQ(explorer->selected_field, "amount");
        // Replaces the field but leaves the event alone; after accept() the dialog has to take
        // over both.
        explorer->selected_field = "skill_name";
        explorer->accept();
    });
    QTest::mouseClick(dialog.browse_button(), Qt::LeftButton);
    // The explorer may listen to the bus while it is open; nothing of that may remain once it has
    // closed.
    EXPECT_EQ(bus_.subscriber_count("skill_gain"), 0u);
    dialog.colspan()->setValue(5);
    // The changed size travels in "__slot__", apart from the label's own settings: 5 columns as
    // set above, 2 rows as they were.
    EXPECT_EQ(dialog.get_result(), (Json{{"text", " Loot "},
                                         {"font_size", 0},
                                         {"color", "#e0e0e0"},
                                         {"alignment", "Left"},
                                         {"bold", false},
                                         {"italic", false},
                                         {"word_wrap", false},
                                         {"event", "skill_gain"},
                                         {"event_field", "skill_name"},
                                         {"__slot__", {{"colspan", 5}, {"rowspan", 2}}}}));

    // Without a bus there is nothing to explore, so the button is left out and callers must expect
    // null.
    LabelConfigDialog without_bus(Json::object());
    EXPECT_EQ(without_bus.browse_button(), nullptr);
}

// Puts the same markup into every text setting of four widgets and requires plain text wherever it
// shows up.
TEST_F(LabelWidgetTest, MarkupInALayoutsTextsIsShownAsWrittenAndLoadsNothing) {
    // Rich text would load the image: a layout file's texts could read any file or resource.
    const std::string markup = "<img src=\"qrc:/logo.png\"><b>x</b>";
    Json entry = entry_to_json(new_grid_entry("lg", "Labels", ""));
    entry["widgets"] = Json::array({
        slot_to_json({"com.quillane.label", 0, 0, 3, 2, Json{{"text", markup}}}),
        slot_to_json({"com.quillane.stat_label", 3, 0, 3, 2, Json{{"label", markup}, {"value", markup}}}),
        slot_to_json({"com.quillane.exchange_price", 6, 0, 4, 3, Json{{"item_id", 1}, {"item_name", markup}}}),
        slot_to_json({"com.quillane.graph", 0, 3, 6, 4, Json{{"title", markup}}}),
    });
    grid_ = grid_of(entry);
    // All four must be placed, as the loop below says nothing about a widget that is absent.
    ASSERT_EQ(grid_->tiles().size(), 4u);
    int shown = 0;
    for (const GridTile& tile : grid_->tiles()) {
        // findChildren searches all levels, so labels nested deep inside a widget are checked too.
        for (QLabel* label : tile.cell->findChildren<QLabel*>()) {
            if (label->text() != QString::fromStdString(markup)) continue;
            ++shown;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << tile.widget_id;
        }
    }
    // One each from the label, the price and the graph, and two from the stat label. The count
    // catches a label that changes or drops its text, which the loop would skip.
    EXPECT_EQ(shown, 5);
}

}  // namespace
}  // namespace quillane
