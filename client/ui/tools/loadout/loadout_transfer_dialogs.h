#pragma once
// The Loadout Manager's "Import Loadout" and "Share Loadout" dialogs: their widgets only; the page
// does the work behind their signals and writes their status. GUI thread only.
#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quillane {

class LoadoutImportDialog : public QDialog {
    Q_OBJECT

public:
    explicit LoadoutImportDialog(QWidget* parent = nullptr);
    void set_status(const QString& text);
    // While a fetch runs its button is disabled.
    void set_fetching(bool fetching);

    QLineEdit* code_field() const { return code_; }
    QPushButton* fetch_button() const { return fetch_; }
    QPushButton* file_button() const { return file_; }
    QLabel* status_label() const { return status_; }

signals:
    void fetch_requested(const QString& text);
    void file_requested();

private:
    QLineEdit* code_ = nullptr;
    QPushButton* fetch_ = nullptr;
    QPushButton* file_ = nullptr;
    QLabel* status_ = nullptr;
};

class LoadoutShareDialog : public QDialog {
    Q_OBJECT

public:
    LoadoutShareDialog(bool shared, QWidget* parent = nullptr);
    // The link line and Copy: the link while the box is ticked and there is one.
    void show_link(const QString& link);
    void set_status(const QString& text);
    // The box's state, set without reporting it.
    void set_public(bool shared);
    // While a change is saved the box is disabled.
    void set_saving(bool saving);

    QCheckBox* public_box() const { return public_; }
    QLineEdit* link_field() const { return link_; }
    QPushButton* copy_button() const { return copy_; }
    QLabel* status_label() const { return status_; }

signals:
    void public_toggled(bool shared);
    void copy_requested();

private:
    QCheckBox* public_ = nullptr;
    QLineEdit* link_ = nullptr;
    QPushButton* copy_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace quillane
