// The external link of a document: shown when it is open, with its end; the settings (shown in the
// grown window) open it for a number of days, change its end or close it.
"use strict";
let shownLink = null;

function showLink(reply) {
  const open = typeof reply.link === "string" && reply.link !== "";
  shownLink = open ? reply.link : null;
  document.getElementById("link").value = open ? reply.link : "";
  document.getElementById("copy").disabled = !open;
  document.getElementById("close-link").disabled = !open;
  document.getElementById("open-link").textContent = text(open ? "updateLink" : "openLink");
  document.getElementById("endtime").textContent = open ? text("endsAt") + timeText(reply.endtime) : text("linkClosedNow");
}

function toggleSettings() {
  const panel = document.getElementById("settings-panel");
  const button = document.getElementById("settings");
  const show = panel.hidden;
  app.changeWindow_(show);
  panel.hidden = !show;
  button.textContent = text(show ? "hideSettings" : "settings");
  button.setAttribute("aria-expanded", String(show));
}

onBridge(() => {
  const shown = pageDocument();
  document.getElementById("docname").textContent = shown.name || "";
  document.getElementById("internal").addEventListener("click", () => app.doShare_({ docid: shown.docid, name: shown.name }));
  document.getElementById("web").addEventListener("click", () => app.openWebSite());
  document.getElementById("settings").addEventListener("click", toggleSettings);
  document.getElementById("copy").addEventListener("click", () => { if (shownLink) copyToClipboard(shownLink); });
  if (typeof shown.docid !== "string" || shown.docid === "") {
    showMessage(text("noDocument"));
    setReady("failed");
    return;
  }
  const failed = () => showMessage(text("linkFailed"));
  document.getElementById("open-link").addEventListener("click", () => {
    const days = Number(document.getElementById("days").value);
    const endtime = (Date.now() + days * 24 * 3600 * 1000) * 1000;
    serverCall(app, "link.open", { docid: shown.docid, endtime: endtime }).then(showLink, failed);
  });
  document.getElementById("close-link").addEventListener("click", () => {
    serverCall(app, "link.close", shown.docid).then(() => showLink({}), failed);
  });
  serverCall(app, "link.get", shown.docid).then((reply) => { showLink(reply); setReady("shown"); },
                                                () => { failed(); setReady("failed"); });
});
