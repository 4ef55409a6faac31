#pragma once
// The "link" service of the file port, the local server's own: a document's external link.
//   get   {"docid"}               -> {"docid", "link", "endtime"}: the open link, or "" and 0
//   open  {"docid", ["endtime"]}  -> the same, the link open until endtime (microseconds since 1970;
//                                    a week from now when left out; at most a year ahead)
//   close {"docid"}               -> {}: the link ends now
// Only a file the caller may download gets a link. The link is "<scheme>://<host>:<auth port>/link/<t>"
// and gives the file's content to anyone until it ends (the web view serves it).
class ServiceRouter;

namespace LinkHandlers {
void registerRoutes(ServiceRouter& router);
}
