// What the share, preview and favourites pages have in common: the bridge "app", the page's texts, the
// page's document, and the small helpers that put server texts on the page as text only.
"use strict";
let app = null;

function text(key) { return pageText(app.oclocale, key); }

function showMessage(message) { document.getElementById("message").textContent = message || ""; }

// Every element with data-text gets the text of that key.
function fillTexts() {
  document.documentElement.lang = app.oclocale;
  for (const element of document.querySelectorAll("[data-text]"))
    element.textContent = text(element.dataset.text);
}

// The document the page is for ({} when none): the one handed to the window, else the selected item.
function pageDocument() {
  try {
    const value = JSON.parse(app.ocdocstr || "{}");
    return value !== null && typeof value === "object" ? value : {};
  } catch (e) {
    return {};
  }
}

function sizeText(bytes) {
  if (typeof bytes !== "number" || bytes < 0)
    return "";
  const units = ["B", "KB", "MB", "GB", "TB"];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    ++unit;
  }
  return (unit === 0 ? String(value) : value.toFixed(1)) + " " + units[unit];
}

// A server time (microseconds since 1970) in the page's language.
function timeText(microseconds) {
  if (typeof microseconds !== "number" || microseconds <= 0)
    return "";
  return new Date(microseconds / 1000).toLocaleString(app.oclocale);
}

function copyToClipboard(value) {
  app.copyString_(value, (ok) => showMessage(text(ok ? "copied" : "copyFailed")));
}

// Runs start once the bridge is there; Escape closes the window.
function onBridge(start) {
  document.addEventListener("DOMContentLoaded", () => new QWebChannel(qt.webChannelTransport, (channel) => {
    app = channel.objects.app;
    fillTexts();
    document.addEventListener("keydown", (event) => { if (event.key === "Escape") app.closeWindow(); });
    for (const button of document.querySelectorAll("button[data-close]"))
      button.addEventListener("click", () => app.closeWindow());
    start();
  }));
}

function setReady(state) { document.body.dataset.ready = state; }
