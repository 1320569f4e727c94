/*
 * Shows one text in a grid tile, either fixed by the settings or replaced by the payload of a
 * chosen bus event. setup subscribes to the configured event, and each delivery passes through
 * label_payload_text into the label. A config change may move the subscription and then reapplies
 * text and style. event_ and subscription_ together record what is subscribed, and subscribe_to is
 * the one place that changes them.
 */
#include "overlay/grids/label_widget.h"

#include <QVBoxLayout>

#include "core/json_field.h"
#include "core/text_format.h"
#include "overlay/grids/label_config_dialog.h"

namespace quillane {

// Turns a payload into one line of text. A dash stands for an empty payload, a null value, or a
// field that is missing or null; an empty field name means the whole payload.
std::string label_payload_text(const Payload& payload, const std::string& field) {
    static const std::string DASH = "—";
    if (!payload.has_value()) return DASH;
    Json value = payload.to_json();
    if (!field.empty()) {
        const Json& member = json_member(value, field);
        if (member.is_null()) return DASH;
        value = member;
    }
    if (value.is_null()) return DASH;
    // Indent -1 keeps the JSON on one line, and the replace handler substitutes invalid UTF-8
    // where dump would otherwise throw.
    if (value.is_array() || value.is_object()) return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return value_text(value);
}

std::string LabelWidget::setting_text(const char* key, const char* fallback) const {
    return json_field<std::string>(settings_, key).value_or(fallback);
}

void LabelWidget::setup(const WidgetContext& context) {
    GridWidget::setup(context);
    subscribe_to(setting_text("event", ""));
}

void LabelWidget::subscribe_to(const std::string& event) {
    // Nothing to do if the name is unchanged and is either empty or already subscribed. The same
    // name without a live subscription goes on, so an attempt made without a context can be
    // repeated.
    if (event == event_ && (event.empty() || subscription_)) return;
    // Needs the old name, so it must run before event_ is overwritten.
    if (!event_.empty() && subscription_) _unsubscribe(event_, subscription_);
    subscription_ = 0;
    event_ = event;
    if (!event_.empty() && context()) subscription_ = _subscribe(event_, [this](const Payload& p) { _on_event(p); });
}

QWidget* LabelWidget::create_widget(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setAlignment(Qt::AlignCenter);
    label_ = new QLabel(QString::fromStdString(setting_text("text", "Label")), box);
    // Settings and payloads come from layout files and other players' chat: shown as written, never
    // as markup that could load images or files.
    label_->setTextFormat(Qt::PlainText);
    label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(label_);
    apply_style();
    return box;
}

int LabelWidget::font_size() const {
    const int fixed = json_field<int>(settings_, "font_size", Fraction::Truncate).value_or(0);
    // A size of 0 means automatic: taken from the tile's height, or 14 px until the first resize
    // has given one.
    if (fixed != 0) return fixed;
    return height_ > 0 ? font_big(height_) : 14;
}

void LabelWidget::apply_style() {
    if (!label_) return;
    const bool bold = json_field<bool>(settings_, "bold").value_or(false);
    const bool italic = json_field<bool>(settings_, "italic").value_or(false);
    label_->setStyleSheet(QString("color: %1; font-size: %2px; font-weight: %3; font-style: %4;")
                              .arg(QString::fromStdString(setting_text("color", C_TEXT)))
                              .arg(font_size())
                              .arg(bold ? "bold" : "normal")
                              .arg(italic ? "italic" : "normal"));
    const std::string alignment = setting_text("alignment", "Center");
    const Qt::Alignment horizontal = alignment == "Left"    ? Qt::AlignLeft
                                     : alignment == "Right" ? Qt::AlignRight
                                                            : Qt::AlignHCenter;
    label_->setAlignment(horizontal | Qt::AlignVCenter);
    label_->setWordWrap(json_field<bool>(settings_, "word_wrap").value_or(false));
}

void LabelWidget::on_resize(int, int height) {
    // Kept so that a later config change can restyle at the current tile size.
    height_ = height;
    apply_style();
}

void LabelWidget::_on_event(const Payload& payload) {
    if (!label_) return;
    // The field is read at each event, so changing it needs no new subscription.
    label_->setText(QString::fromStdString(label_payload_text(payload, setting_text("event_field", ""))));
}

std::optional<Json> LabelWidget::configure(QWidget* parent, const GridSlotHints& hints) {
    LabelConfigDialog dialog(settings_, parent, context() ? &context()->event_bus : nullptr, hints, MAX_COLSPAN,
                             MAX_ROWSPAN);
    // Cancelling returns no value; the accepted settings are only returned, not applied here.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.get_result();
}

void LabelWidget::on_config_changed(const Json& settings) {
    // Settings without an event key leave the subscription as it is (a merge keeps the stored one).
    const std::string next =
        settings.contains("event") ? json_field<std::string>(settings, "event").value_or("") : event_;
    // Must come after next is worked out and before the lines below, which read settings_.
    GridWidget::on_config_changed(settings);
    if (next != event_) subscribe_to(next);
    // Puts the configured text back; an event's text returns with the next delivery.
    if (label_) label_->setText(QString::fromStdString(setting_text("text", "Label")));
    apply_style();
}

}  // namespace quillane
