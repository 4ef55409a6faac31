// A call of the document server made for the page by the client ("app"), answered through app.answered.
"use strict";
let serverCallCount = 0;
const serverCallsWaiting = new Map();
let serverCallsListening = false;
function serverCall(app, what, argument) {
  if (!serverCallsListening) {
    serverCallsListening = true;
    app.answered.connect((id, ok, reply) => {
      const waiting = serverCallsWaiting.get(id);
      if (!waiting)
        return;
      serverCallsWaiting.delete(id);
      if (ok && reply !== null && typeof reply === "object")
        waiting.resolve(reply);
      else
        waiting.reject(new Error("no reply"));
    });
  }
  return new Promise((resolve, reject) => {
    const id = "call" + (++serverCallCount);
    serverCallsWaiting.set(id, { resolve, reject });
    app.serverRequest_(id, what, argument || "");
  });
}
