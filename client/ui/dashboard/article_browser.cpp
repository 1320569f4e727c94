#include "ui/dashboard/article_browser.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include "api/http_transport.h"
#include "core/threads.h"
#include "pictures/outside_picture.h"
#include "ui/dashboard/article_html.h"
#include "ui/widgets/picture_download.h"

namespace quillane {
namespace {

constexpr std::chrono::milliseconds ARTICLE_IMAGE_TIMEOUT{10000};

bool is_web_image(const QUrl& address) {
    const QString scheme = address.scheme().toLower();
    return (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) && !address.host().isEmpty();
}

}  // namespace

QImage add_play_overlay(const QImage& thumbnail) {
    QImage image = thumbnail.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double cx = image.width() / 2.0;
    const double cy = image.height() / 2.0;
    const double radius = 0.28 * std::min(cx, cy);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 180));
    painter.drawEllipse(QPointF(cx, cy), radius, radius);
    const double h = 0.45 * radius;
    QPainterPath triangle;
    triangle.moveTo(cx - 0.7 * h, cy - h);
    triangle.lineTo(cx - 0.7 * h, cy + h);
    triangle.lineTo(cx + h, cy);
    triangle.closeSubpath();
    painter.setBrush(Qt::white);
    painter.drawPath(triangle);
    return image;
}

// Downloads the queued addresses one after the other on the thread "article-images" and posts each
// body back to the browser. The browser owns it and joins the thread when it goes.
class ArticleBrowser::Loader {
public:
    explicit Loader(ArticleBrowser& browser)
        : browser_(browser), thread_(start_jthread("article-images", [this](std::stop_token stop) { run(stop); })) {}

    ~Loader() {
        thread_.request_stop();
        wake_.notify_all();
        transport_.close();
        thread_.join();
    }

    void set_fetcher(ImageFetcher fetcher) {
        std::lock_guard lock(mutex_);
        fetcher_ = std::move(fetcher);
    }

    void request(const QUrl& address) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(address);
        }
        wake_.notify_all();
    }

private:
    void run(std::stop_token stop) {
        while (true) {
            QUrl address;
            ImageFetcher fetcher;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, stop, [this] { return !queue_.empty(); });
                if (stop.stop_requested()) return;
                address = queue_.front();
                queue_.pop_front();
                fetcher = fetcher_;
            }
            std::optional<std::string> fetched;
            try {
                fetched = fetcher ? fetcher(address) : plain_get(address);
            } catch (const std::exception&) {
                fetched.reset();
            }
            // Decoded here, so that the GUI thread only places the picture.
            QImage image;
            if (fetched)
                image = decode_outside_picture(QByteArray(fetched->data(), static_cast<qsizetype>(fetched->size())));
            if (stop.stop_requested()) return;
            QMetaObject::invokeMethod(
                &browser_, [browser = &browser_, address, image] { browser->on_image(address, image); },
                Qt::QueuedConnection);
        }
    }

    std::optional<std::string> plain_get(const QUrl& address) {
        return download_picture(transport_, address.toString(QUrl::FullyEncoded).toStdString(), ARTICLE_IMAGE_TIMEOUT);
    }

    ArticleBrowser& browser_;
    HttpTransport transport_{TransportOptions{.max_retries = 0}};
    std::mutex mutex_;      // guards queue_ and fetcher_
    ImageFetcher fetcher_;  // empty: plain_get
    std::condition_variable_any wake_;
    std::deque<QUrl> queue_;
    std::jthread thread_;  // last: it starts after, and ends before, the members it uses
};

ArticleBrowser::ArticleBrowser(QWidget* parent) : QTextBrowser(parent), loader_(std::make_unique<Loader>(*this)) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

ArticleBrowser::~ArticleBrowser() = default;

void ArticleBrowser::set_image_fetcher(ImageFetcher fetcher) { loader_->set_fetcher(std::move(fetcher)); }

void ArticleBrowser::set_article_html(const QString& html) {
    pending_.clear();
    html_ = html;
    setHtml(html_);
    // The document asks for its images only when it is laid out for showing; a page that is not
    // on screen yet has them ready when it is.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat()) loadResource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name()));
        }
    }
}

namespace {

// What stands in for an image that has not arrived or failed, instead of the broken-image icon:
// a video thumbnail keeps its place and its play mark, any other image is one clear pixel.
QImage article_placeholder(const QUrl& address) {
    const bool thumbnail = is_youtube_thumbnail(address);
    QImage image(thumbnail ? QSize(480, 360) : QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return thumbnail ? add_play_overlay(image) : image;
}

}  // namespace

QVariant ArticleBrowser::loadResource(int type, const QUrl& name) {
    // The page's style sheet is inline; the service's HTML loads nothing else from anywhere.
    if (type != QTextDocument::ImageResource) return {};
    if (const auto found = cache_.constFind(name); found != cache_.constEnd()) {
        return QVariant::fromValue(found->isNull() ? article_placeholder(name) : *found);
    }
    // Images come only from the web; a local or other address shows nothing.
    if (!is_web_image(name)) return QVariant::fromValue(article_placeholder(name));
    if (!pending_.contains(name)) {
        pending_.insert(name);
        loader_->request(name);
    }
    return QVariant::fromValue(article_placeholder(name));
}

void ArticleBrowser::on_image(const QUrl& address, QImage image) {
    const bool was_pending = pending_.remove(address);
    if (!image.isNull()) {
        if (is_youtube_thumbnail(address)) image = add_play_overlay(image);
        document()->addResource(QTextDocument::ImageResource, address, image);
    } else {
        image = QImage();
    }
    cache_.insert(address, image);
    if (!was_pending || !pending_.isEmpty()) return;
    const int scroll = verticalScrollBar()->value();
    setHtml(html_);
    verticalScrollBar()->setValue(scroll);
    emit images_settled();
}

}  // namespace quillane
