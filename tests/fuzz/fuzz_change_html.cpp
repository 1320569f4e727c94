// The update feed's change texts: only a few tags and http(s) links are kept, everything else is
// shown as text, and the kept tags always nest.
#include <QString>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "ui/shell/update_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillane;
    const QString html = safe_change_html(fuzz::input_text(data, size));
    // Nothing but the kept tags opens: every "<" of the result starts one of them.
    for (qsizetype at = html.indexOf(u'<'); at >= 0; at = html.indexOf(u'<', at + 1)) {
        const QStringView rest = QStringView(html).mid(at);
        bool kept = false;
        for (const char16_t* tag :
             {u"<b>", u"</b>", u"<i>", u"</i>", u"<code>", u"</code>", u"<br>", u"</a>", u"<a href=\"http"}) {
            if (rest.startsWith(QStringView(tag), Qt::CaseInsensitive)) kept = true;
        }
        if (!kept) __builtin_trap();
    }
    return 0;
}
