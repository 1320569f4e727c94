#pragma once
// The addresses a page may open in the browser or load a picture from. A plain function (QtCore
// only); any thread.
#include <optional>

#include <QString>
#include <QUrl>

namespace quillane {

// An address the page may open in the browser or load an image from: http and https only. A
// site-relative address ("/news/3") gets the base in front of it, another relative one is
// resolved against the base. Absent for any other scheme and for an empty address.
std::optional<QUrl> web_address(const QString& address, const QString& base);

}  // namespace quillane
