// A document's preview: its text, its picture, or pictures of a PDF's pages, which the client fetched
// and rendered; with download, open and show in folder.
"use strict";
function showContent(content) {
  const area = document.getElementById("content");
  if (content.kind === "text") {
    const pre = document.createElement("pre");
    pre.textContent = content.text; // never markup
    area.append(pre);
  } else if (content.kind === "image" && /^image\/(png|jpeg|gif|webp|bmp)$/.test(content.mime)) {
    const image = document.createElement("img");
    image.src = "data:" + content.mime + ";base64," + content.data;
    area.append(image);
  } else if (content.kind === "pdf" && Array.isArray(content.pages)) {
    for (const page of content.pages) {
      const image = document.createElement("img");
      image.className = "page";
      image.src = "data:image/png;base64," + page;
      area.append(image);
    }
    if (content.pageCount > content.pages.length)
      showMessage(text("pdfMore").replace("%1", content.pages.length).replace("%2", content.pageCount));
  } else {
    showMessage(text(content.kind === "tooLarge" ? "previewTooLarge" : "previewOther"));
  }
  document.body.dataset.kind = content.kind;
}

onBridge(() => {
  const shown = pageDocument();
  document.getElementById("docname").textContent = shown.name || "";
  if (typeof shown.docid !== "string" || shown.docid === "") {
    showMessage(text("noDocument"));
    setReady("failed");
    return;
  }
  const download = document.getElementById("download");
  download.disabled = false;
  download.addEventListener("click", () => app.doFileDownload_({ docid: shown.docid, name: shown.name }));
  serverCall(app, "file.convertpath", shown.docid).then((reply) => {
    const located = { docid: shown.docid, path: "gns://" + reply.namepath };
    for (const [id, action] of [["open", () => app.doFilePreview_(located)], ["show-folder", () => app.doDirOpen_(located)]]) {
      const button = document.getElementById(id);
      button.disabled = false;
      button.addEventListener("click", action);
    }
  }, () => {});
  showMessage(text("loading"));
  serverCall(app, "file.preview", shown.docid).then((content) => {
    showMessage("");
    showContent(content);
    setReady("shown");
  }, () => { showMessage(text("previewFailed")); setReady("failed"); });
});
