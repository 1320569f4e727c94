/*
 * Gathers the reply in memory piece by piece, and turns a status outside 2xx or a TransportError
 * into an empty result.
 */
#include "ui/widgets/picture_download.h"

#include "api/http_transport.h"

namespace quillane {

std::optional<std::string> download_picture(HttpTransport& transport, const std::string& url,
                                            std::chrono::milliseconds timeout, std::size_t max_bytes) {
    std::string body;
    HttpRequest request;
    request.url = url;
    request.timeout = timeout;
    request.retry = false;
    request.on_body = [&](std::string_view piece) {
        // Checked before appending, so body never grows past max_bytes; a picture of exactly that
        // size still passes.
        if (body.size() + piece.size() > max_bytes) return false;
        body.append(piece);
        return true;
    };
    try {
        const HttpResponse reply = transport.send(request);
        if (reply.status < 200 || reply.status >= 300) return std::nullopt;
    } catch (const TransportError&) {
        return std::nullopt;
    }
    return body;
}

}  // namespace quillane
