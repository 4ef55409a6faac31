// The internal link of a document: the client's link prefix and the document's name path, which users
// who can see the document open in their client.
"use strict";
onBridge(() => {
  const shown = pageDocument();
  document.getElementById("docname").textContent = shown.name || "";
  document.getElementById("external").addEventListener("click", () => app.doLinkShare_({ docid: shown.docid, name: shown.name }));
  if (typeof shown.docid !== "string" || shown.docid === "") {
    showMessage(text("noDocument"));
    setReady("failed");
    return;
  }
  const copy = document.getElementById("copy");
  const link = document.getElementById("link");
  copy.addEventListener("click", () => copyToClipboard(link.value));
  serverCall(app, "file.convertpath", shown.docid).then((reply) => {
    link.value = app.prefix + reply.namepath;
    copy.disabled = false;
    setReady("shown");
  }, () => { showMessage(text("pathFailed")); setReady("failed"); });
});
