#pragma once
// The server's few HTML pages (the stand-in identity page, the web view): one plain page, with no
// script, and the cookies a browser sends back.
#include <QByteArray>
#include <QString>

namespace httplib {
struct Request;
struct Response;
}

namespace HtmlPage {

// A whole page with the title as its heading and the content (HTML, escaped by the caller) below it;
// never cached.
void send(httplib::Response& response, const QString& title, const QString& content, int status = 200);

// The value of the request's cookie of that name, percent-decoded; empty when there is none.
QString cookieValue(const httplib::Request& request, const QByteArray& name);

} // namespace HtmlPage
