#pragma once
// One capture in a gallery grid: its thumbnail with round badges (kind, play mark, upload state,
// global, notes), a caption, and what a press, the upload badge and the context menu do ("Open in
// Folder", "Edit Notes", "Upload to Quillane", "Delete"). The page shows 200 by 130 boxes, the
// overlay 150 by 100. A deletion removes the file, its clip preview and its row, then says
// deleted(path) so the view drops the item. GUI thread only.
#include <functional>
#include <memory>
#include <string>

#include <QLabel>
#include <QWidget>

#include "gallery/gallery_item.h"

class QMenu;

namespace quillane {

class Database;
struct GalleryRecord;

// The image area: the picture or a text, with the badges painted over it.
class BadgeLabel : public QLabel {
public:
    BadgeLabel(int box_width, int box_height, QWidget* parent);
    void set_badges(std::string kind, bool pending, std::shared_ptr<ScreenshotInfo> facts);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string kind_;
    bool pending_ = false;
    std::shared_ptr<ScreenshotInfo> facts_;
};

class ThumbnailWidget : public QWidget {
    Q_OBJECT

public:
    ThumbnailWidget(const GalleryRecord& record, int box_width = THUMB_WIDTH, int box_height = THUMB_HEIGHT,
                    Database* db = nullptr, QWidget* parent = nullptr);

    const std::string& path() const { return path_; }
    const std::string& type() const { return type_; }
    bool pending() const { return pending_; }
    const std::shared_ptr<ScreenshotInfo>& facts() const { return facts_; }
    BadgeLabel* image_area() const { return image_; }
    QLabel* caption() const { return caption_; }

    // Shows the picture, drops any text and clears pending (a clip gains its play mark).
    void set_pixmap(const QPixmap& pixmap);
    // "No Preview" in the muted style; clears pending.
    void set_no_preview();
    // Replaces the facts (null allowed) and repaints the badges; the caption stays.
    void update_screenshot_info(std::shared_ptr<ScreenshotInfo> facts);

    // The context menu's entries (the caller shows or triggers them).
    QMenu* build_context_menu();
    // The notes dialog; the deletion with its question. Public for the menu and for tests.
    void edit_notes();
    void delete_capture();

signals:
    void clicked(const QString& path, const QString& type);
    void upload_clicked(const QString& path);
    void deleted(const QString& path);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void show_text(const QString& text);

    std::string path_;
    std::string type_;
    int box_width_;
    int box_height_;
    bool pending_;
    std::shared_ptr<ScreenshotInfo> facts_;
    Database* db_;
    BadgeLabel* image_ = nullptr;
    QLabel* caption_ = nullptr;
};

}  // namespace quillane
