#pragma once
// Boxes and frames of one pixel drawn with fills on the painting thread. Qt's raster engine hands
// a blend of 96 lines or more to its thread pool, and its 1-pixel pen blends a colour that is not
// opaque pixel by pixel, in batches handed over the same way: the waits on the pool cost far more
// than the pixels (a 600-pixel translucent line took a third of a millisecond, more on a busy
// machine), and a debugging overlay draws hundreds of such lines at every repaint. GUI thread.
#include <QColor>
#include <QRect>

class QPainter;

namespace quillane {

// Fills r in bands of a few lines each.
void fill_box(QPainter& painter, const QRect& r, const QColor& colour);

// The pixels QPainter::drawRect(r) sets with a solid 1-pixel pen, without antialiasing: the frame
// from r's corner to the corner plus r's width and height, each pixel blended once.
void frame_box(QPainter& painter, const QRect& r, const QColor& colour);

// The same frame dashed: `on` pixels drawn, `off` left, all the way round from the top-left
// corner (4 and 2 for dashes, 1 and 2 for dots, as the pen's patterns).
void dashed_frame_box(QPainter& painter, const QRect& r, const QColor& colour, int on, int off);

}  // namespace quillane
