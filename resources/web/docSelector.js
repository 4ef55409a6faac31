// The folder chooser: the user's libraries, each opened to its folders on demand; the folder chosen is
// handed to the client (app.docSelector_), which closes the window.
"use strict";
let app = null;
let chosen = null;

function showMessage(text) { document.getElementById("message").textContent = text || ""; }

function choose(node, docid) {
  for (const other of document.querySelectorAll(".node.chosen"))
    other.classList.remove("chosen");
  node.classList.add("chosen");
  chosen = docid;
  document.getElementById("choose").disabled = false;
}

function addNode(container, docid, name) {
  const node = document.createElement("div");
  node.className = "node";
  node.setAttribute("role", "treeitem");
  node.dataset.docid = docid;
  const toggle = document.createElement("span");
  toggle.className = "toggle";
  toggle.textContent = "▸";
  const label = document.createElement("span");
  label.textContent = name; // server text: never markup
  node.append(toggle, label);
  const children = document.createElement("div");
  children.className = "children";
  children.hidden = true;
  let loaded = false;
  node.addEventListener("click", () => {
    choose(node, docid);
    children.hidden = !children.hidden;
    toggle.textContent = children.hidden ? "▸" : "▾";
    if (loaded || children.hidden)
      return;
    loaded = true;
    serverCall(app, "dir.list", docid).then((reply) => {
      for (const dir of reply.dirs || []) {
        if (typeof dir.docid === "string" && typeof dir.name === "string")
          addNode(children, dir.docid, dir.name);
      }
    }, () => showMessage(pageText(app.oclocale, "failed")));
  });
  node.addEventListener("dblclick", () => app.docSelector_({ docid: docid }));
  container.append(node, children);
}

function start(channel) {
  app = channel.objects.app;
  document.documentElement.lang = app.oclocale;
  document.getElementById("title").textContent = pageText(app.oclocale, "chooseFolder");
  document.getElementById("choose").textContent = pageText(app.oclocale, "choose");
  document.getElementById("cancel").textContent = pageText(app.oclocale, "cancel");
  document.getElementById("choose").addEventListener("click", () => { if (chosen) app.docSelector_({ docid: chosen }); });
  document.getElementById("cancel").addEventListener("click", () => app.closeWindow());
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape")
      app.closeWindow();
    else if (event.key === "Enter" && chosen)
      app.docSelector_({ docid: chosen });
  });
  showMessage(pageText(app.oclocale, "loading"));
  const tree = document.getElementById("doc-selector");
  serverCall(app, "entrydoc.get").then((reply) => {
    showMessage("");
    for (const library of reply.docinfos || []) {
      if (typeof library.docid === "string" && typeof library.docname === "string")
        addNode(tree, library.docid, library.docname);
    }
    document.body.dataset.ready = "libraries";
  }, () => { showMessage(pageText(app.oclocale, "failed")); document.body.dataset.ready = "failed"; });
}

document.addEventListener("DOMContentLoaded", () => new QWebChannel(qt.webChannelTransport, start));
