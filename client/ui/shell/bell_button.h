#pragma once
// The sidebar's notification bell, with a red badge showing the unread count.
#include <string>

#include <QPushButton>

namespace quillane {

class BellButton : public QPushButton {
    Q_OBJECT

public:
    explicit BellButton(QWidget* parent = nullptr);

    // Repaints only when the count differs from the one shown.
    void set_unread_count(int count);
    int unread_count() const { return count_; }

    // The badge's text: the count below 100, "99+" from 100 on; empty (no badge) at 0 or below.
    static std::string badge_text(int count);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int count_ = 0;
};

}  // namespace quillane
