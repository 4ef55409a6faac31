#pragma once
// Whether this machine has a usable network: some interface other than the loopback that is up, has its
// link (running) and carries a route. Without one, a name lookup that fails says nothing about the name:
// the machine is simply not connected. Read afresh at each call; safe from any thread.

namespace NetworkState {

bool hasUsableNetwork();

} // namespace NetworkState
