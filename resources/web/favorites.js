// The user's favourites: each with download (files), open, show in folder and removal.
"use strict";
function actionButton(key, action) {
  const button = document.createElement("button");
  button.type = "button";
  button.textContent = text(key);
  button.dataset.action = key;
  button.addEventListener("click", action);
  return button;
}

function addRow(body, favorite) {
  const row = document.createElement("tr");
  row.dataset.docid = favorite.docid;
  const cells = [favorite.name, sizeText(favorite.size), timeText(favorite.modified)].map((value) => {
    const cell = document.createElement("td");
    cell.textContent = value; // server text: never markup
    return cell;
  });
  cells[0].title = typeof favorite.path === "string" ? favorite.path : "";
  const actions = document.createElement("td");
  const isFile = typeof favorite.size === "number" && favorite.size >= 0;
  const located = { docid: favorite.docid, path: favorite.path };
  if (isFile)
    actions.append(actionButton("download", () => app.doFileDownload_({ docid: favorite.docid, name: favorite.name })));
  actions.append(actionButton("open", () => app.doFilePreview_(located)),
                 actionButton("showFolder", () => app.doDirOpen_(located)),
                 actionButton("unfavorite", () => {
                   serverCall(app, "favorites.delete", favorite.docid).then(() => {
                     row.remove();
                     if (!body.children.length)
                       showMessage(text("favoritesEmpty"));
                   }, () => showMessage(text("removeFailed")));
                 }));
  row.append(...cells, actions);
  body.append(row);
}

onBridge(() => {
  showMessage(text("loading"));
  const body = document.querySelector("#favorites tbody");
  serverCall(app, "favorites.list").then((reply) => {
    const favorites = (reply.docinfos || []).filter((f) => f && typeof f.docid === "string" && typeof f.name === "string");
    for (const favorite of favorites)
      addRow(body, favorite);
    showMessage(favorites.length ? "" : text("favoritesEmpty"));
    setReady("listed");
  }, () => { showMessage(text("favoritesFailed")); setReady("failed"); });
});
