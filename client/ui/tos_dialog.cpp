/*
 * Builds the terms dialog in one of two forms: read-only with a Close button, or with Decline and
 * I Accept. The answer is the QDialog result: only I Accept leads to accept(), while Decline,
 * Close and Escape all end in reject().
 */
#include "ui/tos_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace quillane {

namespace {

// Start-up asks again only when TOS_VERSION differs from the accepted one, so a change of wording
// that needs fresh consent must raise it too.
const char* const TERMS_HTML = R"(
<h3>Terms of Use</h3>
<p>Quillane is a companion program for Entropia Universe. It is not made, endorsed or supported by
the game's publisher. You use it at your own risk; it comes without any warranty.</p>
<p>Quillane reads the game's chat log and, when you ask it to, captures the game's window. It never
changes game files, sends input to the game or automates play. You remain responsible for following
the game's own terms.</p>
<h3>Privacy</h3>
<p>Your chat history, hunts, skills and captures are stored on this computer. When you sign in,
Quillane sends the globals, trades and skill values you choose to share to the Quillane service,
together with your in-game name. Sign-in tokens are kept in your system's credential store.</p>
<p>You can use Quillane offline: nothing is then sent to the service. You can sign out at any time
and ask for your shared data to be deleted.</p>
)";

}  // namespace

TosDialog::TosDialog(bool read_only, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Terms of Use & Privacy - Please Review");
    setModal(true);
    resize(560, 520);

    auto* layout = new QVBoxLayout(this);
    if (!read_only) {
        auto* intro = new QLabel("Please review the terms before using Quillane.", this);
        intro->setWordWrap(true);
        layout->addWidget(intro);
    }
    auto* text = new QTextBrowser(this);
    text->setHtml(TERMS_HTML);
    text->setOpenExternalLinks(false);
    // The stretch gives the text whatever height the dialog gains; the intro and buttons keep
    // theirs.
    layout->addWidget(text, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (read_only) {
        auto* close = new QPushButton("Close", this);
        close->setDefault(true);
        connect(close, &QPushButton::clicked, this, &QDialog::reject);
        buttons->addWidget(close);
    } else {
        decline_button_ = new QPushButton("Decline", this);
        accept_button_ = new QPushButton("I Accept", this);
        // Push buttons in a dialog are auto-default, so a focused Decline would take the Enter
        // key. With that off, Enter goes to I Accept even then, and Space still presses Decline.
        decline_button_->setAutoDefault(false);
        accept_button_->setDefault(true);
        connect(decline_button_, &QPushButton::clicked, this, &QDialog::reject);
        connect(accept_button_, &QPushButton::clicked, this, &QDialog::accept);
        buttons->addWidget(decline_button_);
        buttons->addWidget(accept_button_);
    }
    layout->addLayout(buttons);
}

}  // namespace quillane
