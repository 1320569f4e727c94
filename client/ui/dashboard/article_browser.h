#pragma once
// The dashboard's article view: a rich-text browser that never follows links itself (the page
// opens them in the system browser) and loads the article's images over http and https on a
// thread of its own. A loaded image is kept for the rest of the run, a failed one is kept empty
// and never asked for again; YouTube thumbnails get a play mark. When no image is outstanding
// any more the document is set again, keeping the scroll position.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QHash>
#include <QImage>
#include <QSet>
#include <QTextBrowser>
#include <QUrl>

namespace quillane {

// Downloads one image address; the body of a 2xx reply, else absent. Runs on the loader's thread.
using ImageFetcher = std::function<std::optional<std::string>(const QUrl& address)>;

// The thumbnail with a centred round play mark: a translucent black circle with a white triangle.
QImage add_play_overlay(const QImage& thumbnail);

class ArticleBrowser : public QTextBrowser {
    Q_OBJECT

public:
    explicit ArticleBrowser(QWidget* parent = nullptr);
    ~ArticleBrowser() override;

    // Replaces the plain GET of every image (tests serve the video host's thumbnails this way).
    void set_image_fetcher(ImageFetcher fetcher);

    // Shows a new document; outstanding images are forgotten, loaded ones stay cached.
    void set_article_html(const QString& html);
    const QString& article_html() const { return html_; }

    int pending_images() const { return static_cast<int>(pending_.size()); }
    // The cached picture of an address; null when absent or failed.
    QImage cached_image(const QUrl& address) const { return cache_.value(address); }
    bool has_cached(const QUrl& address) const { return cache_.contains(address); }

    QVariant loadResource(int type, const QUrl& name) override;

signals:
    // The last outstanding image has arrived (or failed) and the document was set again.
    void images_settled();

private:
    void on_image(const QUrl& address, QImage image);

    class Loader;
    std::unique_ptr<Loader> loader_;
    QHash<QUrl, QImage> cache_;
    QSet<QUrl> pending_;
    QString html_;
};

}  // namespace quillane
