#include "docserver/HtmlPage.h"

#include <QUrl>
#include <httplib.h>

namespace HtmlPage {

void send(httplib::Response& response, const QString& title, const QString& content, int status)
{
    const QString html = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\">"
                                        "<title>%1</title></head>\n<body>\n<h1>%1</h1>\n%2</body>\n</html>\n")
                             .arg(title.toHtmlEscaped(), content);
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(html.toUtf8().toStdString(), "text/html; charset=utf-8");
}

QString cookieValue(const httplib::Request& request, const QByteArray& name)
{
    const QByteArray header = QByteArray::fromStdString(request.get_header_value("Cookie"));
    for (const QByteArray& item : header.split(';')) {
        const QByteArray pair = item.trimmed();
        if (pair.startsWith(name + '='))
            return QUrl::fromPercentEncoding(pair.mid(name.size() + 1));
    }
    return {};
}

} // namespace HtmlPage
