#pragma once
// The wiki page's breadcrumb bar: where the shown path sits in the wiki ("Wiki › Items ›
// Attachments › Weapon Amplifiers › name", the last part in bold), each part but the last a link
// to its path, and at the right a "Copy Link" button that puts the page's short link on the
// clipboard. Names come from the service, so every text is plain. GUI thread only.
#include <string>
#include <vector>

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace quillane {

class WikiBreadcrumbBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int BAR_HEIGHT = 32;
    // How long the button says "Copied!".
    static constexpr int COPY_RESTORE_MS = 1500;

    // Short links start with origin, the short-link host of the web service.
    explicit WikiBreadcrumbBar(std::string short_link_origin, QWidget* parent = nullptr);

    // Rebuilds the bar from a path: hidden for [], else "Wiki", the section of a top-level
    // category, the path's parts and the Copy Link button when the page has a short link.
    void update_breadcrumbs(const std::vector<std::string>& path);
    // A link that asks to navigate to path, and the separator "›".
    void add_breadcrumb_link(const QString& text, const std::vector<std::string>& path);
    void add_breadcrumb_separator();
    // Puts the link on the clipboard and says "Copied!" on the button for a while.
    void copy_short_url(const QString& url);

    // The Copy Link button of the current path, or null.
    QPushButton* copy_button() const { return copy_button_; }
    // The texts of the bar's parts in order (links, separators, the last part and the button).
    QStringList part_texts() const;
    // The label of each link in order, with its path.
    const std::vector<std::pair<QLabel*, std::vector<std::string>>>& links() const { return links_; }

signals:
    // A link was clicked: the path to show.
    void navigate(const QStringList& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void clear_parts();

    std::string origin_;
    QHBoxLayout* layout_ = nullptr;
    std::vector<QWidget*> parts_;
    std::vector<std::pair<QLabel*, std::vector<std::string>>> links_;
    QPointer<QPushButton> copy_button_;
};

}  // namespace quillane
