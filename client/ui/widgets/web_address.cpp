/*
 * Resolves an address against a base and keeps the result if it is a valid http or https URL with
 * a host.
 */
#include "ui/widgets/web_address.h"

namespace quillane {

std::optional<QUrl> web_address(const QString& address, const QString& base) {
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    QUrl url(trimmed);
    // A path such as "/a" is put after the whole base, so base's own path survives; resolved()
    // would drop it.
    if (trimmed.startsWith('/') && !trimmed.startsWith(QStringLiteral("//"))) {
        QString prefix = base;
        while (prefix.endsWith('/')) prefix.chop(1);
        url = QUrl(prefix + trimmed);
    } else if (url.isRelative()) {
        url = QUrl(base).resolved(url);
    }
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) ||
        url.host().isEmpty())
        return std::nullopt;
    return url;
}

}  // namespace quillane
