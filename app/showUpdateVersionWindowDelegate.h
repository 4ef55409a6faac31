#pragma once
// What the server-settings window asks of the application delegate: show the update prompt (true when
// the window itself asks, after its server check found an outdated client).
class showUpdateVersionWindowDelegate {
public:
    virtual ~showUpdateVersionWindowDelegate() = default;
    virtual void showUpdateVersionWindow(bool askedByServerSettings) = 0;
};
