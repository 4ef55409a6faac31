#pragma once
// A read-only web view of what the server holds, on the authentication port: the address the client's
// "Open Web Client" opens, with the session the client hands the browser.
//
//   GET /login?redirect=<path>&userid=<u>&tokenid=<t>[&platform=..]
//        checks the session; keeps it in a cookie (HttpOnly, SameSite=Lax, Secure over HTTPS) so the
//        token leaves the address bar, and answers 303 to the path (a path of this server only; else
//        the libraries). An unknown, expired or revoked token gets 401.
//   GET /home/documents/all              the user's libraries, and the locks held in them
//   GET /home/documents/all?docid=<d>    a library's or folder's folders and documents: size, revision,
//                                        modification time, MD5, the lock, a download link
//   GET /home/documents/download?docid=<d>  the document's content (the library must allow downloads)
//   GET /link/<token>                    an open external link's file (no session needed)
//   GET /                                303 to the libraries
//
// Every page but a link needs the cookie's session (401 without it) and shows only the user's libraries. The pages
// carry no script. Each request goes into the request log as service "web", the token left out.
namespace httplib {
class Server;
}

struct ServerContext;

namespace WebView {

void install(httplib::Server& server, ServerContext& context);

} // namespace WebView
