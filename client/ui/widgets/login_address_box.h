#pragma once
// Where no browser could be opened for the sign-in: the login address, selectable, with a button
// that copies it, so the user can open it in a browser of their own. Hidden until an address is
// given. The address carries a one-time state value; it is shown here and never logged.
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillane {

// Said where the sign-in is offered while no system keyring (credential store) can keep it.
inline constexpr const char* SIGN_IN_THIS_RUN_ONLY_TEXT =
    "No system keyring was found, so the sign-in lasts only until Quillane closes: you will log in again at the "
    "next start.";

class LoginAddressBox : public QWidget {
    Q_OBJECT

public:
    explicit LoginAddressBox(QWidget* parent = nullptr);

    // Shows the box with this address.
    void show_address(const QString& url);
    // Hides the box and forgets the address.
    void clear_address();

    QLineEdit* address_field() const { return address_; }
    QPushButton* copy_button() const { return copy_; }

private:
    QLabel* prompt_ = nullptr;
    QLineEdit* address_ = nullptr;
    QPushButton* copy_ = nullptr;
};

}  // namespace quillane
