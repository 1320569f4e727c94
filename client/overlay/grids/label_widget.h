#pragma once
// The label grid widget: a static text, or the latest payload of a bus event (whole, or one of its
// fields), with its own font, colour, alignment and wrap.
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <string>

#include "overlay/grids/grid_widget.h"

namespace quillane {

// The label's text of a payload: the field's value with a field name, else the whole payload;
// "—" when the field or the payload is missing. Scalars as value texts (True, 3, 2.5, 1e-05),
// lists and mappings as compact JSON.
std::string label_payload_text(const Payload& payload, const std::string& field);

class LabelWidget : public GridWidget {
public:
    static constexpr const char* WIDGET_ID = "com.quillane.label";
    static constexpr const char* DISPLAY_NAME = "Label";
    static constexpr const char* DESCRIPTION =
        "Customizable text label — static or event-driven via any EventBus event.";
    static constexpr int DEFAULT_COLSPAN = 3;
    static constexpr int DEFAULT_ROWSPAN = 2;

    using GridWidget::GridWidget;

    void setup(const WidgetContext& context) override;
    QWidget* create_widget(QWidget* parent) override;
    void on_resize(int width, int height) override;
    std::optional<Json> configure(QWidget* parent, const GridSlotHints& hints) override;
    void on_config_changed(const Json& settings) override;

    void _on_event(const Payload& payload);

    QLabel* label() const { return label_; }
    const std::string& subscribed_event() const { return event_; }
    // The font size in pixels the style gives now.
    int font_size() const;

private:
    std::string setting_text(const char* key, const char* fallback) const;
    void subscribe_to(const std::string& event);
    void apply_style();

    std::string event_;  // the event subscribed to; empty when none
    WidgetSubscription subscription_ = 0;
    int height_ = 0;
    QPointer<QLabel> label_;
};

}  // namespace quillane
