#pragma once
// A push button that records one key combination: a click (or Space on the focused button) starts
// recording, and the next key that is not a modifier ends it. The stored text is the form the
// configuration and every hotkey reader take ("ctrl+shift+f3", platform/key_combination.h); the
// button shows it as "Ctrl+Shift+F3". Escape or losing focus cancels a recording and keeps the
// stored text. GUI thread only.
#include <QPushButton>
#include <QString>

namespace quillane {

class HotkeyInput : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QString combo READ combo WRITE set_combo)

public:
    static constexpr int WIDTH = 140;

    explicit HotkeyInput(const QString& combo = QString(), QWidget* parent = nullptr);
    ~HotkeyInput() override;

    QString combo() const { return combo_; }
    // Stores the text and shows it; emits nothing.
    void set_combo(const QString& combo);
    // Stores the empty text (no binding) and emits combo_changed with it.
    void clear_combo();

    bool is_recording() const { return recording_; }

signals:
    // After every completed recording, and with the empty text from clear_combo.
    void combo_changed(const QString& combo);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void start_recording();
    void stop_recording();
    void refresh();

    QString combo_;
    bool recording_ = false;
};

}  // namespace quillane
